// Buttons that send: disabled from their click until the answer of what they sent has arrived.
(function (kit) {
  'use strict';

  // From the click until the promise that `action` returns has settled the button is disabled,
  // so that a double click sends once. An action that sends nothing returns nothing and frees
  // the button at once. A disabled button drops the focus; its dialog holds it meanwhile, so
  // that Escape still closes the dialog, and hands it back.
  function sendingButton(button, action) {
    button.addEventListener('click', function (event) {
      if (button.disabled) return;
      var holder = document.activeElement === button ? button.closest('.modal') : null;
      button.disabled = true;
      if (holder) holder.focus();
      var release = function () {
        // A button locked meanwhile for want of a permission stays disabled.
        button.disabled = Boolean(button.dataset.locked);
        if (holder && document.activeElement === holder) button.focus();
      };
      var result;
      try {
        result = action(event);
      } catch (err) {
        release();
        throw err;
      }
      Promise.resolve(result).then(release, release);
    });
    return button;
  }

  // The row buttons of the lists; each one's action answers the promise of what it sends. A
  // given `permission` is the one the server needs for it (see needsPermission).
  function iconButton(iconName, style, title, action, permission) {
    var button = kit.el('button', { type: 'button', className: 'btn btn-sm ' + style + ' me-1', title: title },
      [kit.icon(iconName)]);
    button.dataset.action = title;
    sendingButton(button, action);
    return permission ? kit.needsPermission(button, permission) : button;
  }

  // The buttons of one record's row, each named for screen readers by what it does and the
  // record's name ("Run Monthly sales"), so that a list of rows is not read as the same few names
  // over and over. What shows and the tooltip stay as they are.
  function namedFor(recordName, buttons) {
    var name = kit.cellText(recordName);
    buttons.forEach(function (button) {
      var action = button.dataset.action || button.title;
      button.setAttribute('aria-label', name ? action + ' ' + name : action);
    });
    return buttons;
  }

  kit.sendingButton = sendingButton;
  kit.iconButton = iconButton;
  kit.namedFor = namedFor;
})(window.pageKit = window.pageKit || {});
