// Every dialog opens and closes through here. Bootstrap ignores a close while a dialog is still
// opening, and an open while it is still closing (an open let through as its backdrop fades
// leaves the dialog up without one). Such a call, or a press of a dialog's close button while it
// opens, is kept and carried out once the dialog has finished moving, so no dialog stays up
// behind the next one, no backdrop is left over and a dialog asked for again right after it
// closed opens. Any later open or close of the dialog, the visitor's included, replaces the kept
// call.
// For screen readers and keyboards: every dialog is named by its title; once open it gives the
// focus to the element it marks `autofocus` (the viewer's sheet, so that PageDown scrolls it), else
// to its first field, unless a field of it took the focus while it faded in. The dialog on top, the
// one opened last of those still open, holds the focus: Tab and Shift+Tab go round inside it, and
// the focus moved anywhere else (by a script, say, as a button behind it is released) is taken
// back into it. This is done here rather than by Bootstrap, whose closing dialog stops the keeping
// of the one opened over it. A closed dialog hands the focus back to the control that opened it,
// once that control is enabled again.
(function (kit) {
  'use strict';

  var closeWanted = new WeakSet();
  var openWanted = new WeakSet();
  var closing = new WeakSet();
  var opening = new WeakSet();
  var openers = new WeakMap();
  var focusedWhileOpening = new WeakMap();
  var titleNumber = 0;
  // The dialogs open or opening, in the order they were opened.
  var openOrder = [];
  // What last took the focus, a dialog's own frame aside: the opener when a pressed button lost
  // the focus as it was disabled.
  var lastFocused = null;

  function instance(node) {
    return bootstrap.Modal.getOrCreateInstance(node, { focus: false });
  }

  function onTop() {
    for (var i = openOrder.length - 1; i >= 0; i--) if (!closing.has(openOrder[i])) return openOrder[i];
    return null;
  }

  function shown(element) { return element.getClientRects().length > 0; }

  function tabbable(node) {
    var found = node.querySelectorAll('a[href], button, input, select, textarea, [tabindex]');
    return Array.prototype.filter.call(found, function (item) {
      return !item.disabled && item.tabIndex >= 0 && shown(item);
    });
  }

  function nameByTitle(node) {
    if (!node.classList.contains('modal') || node.hasAttribute('aria-labelledby')) return;
    var title = node.querySelector('.modal-title');
    if (!title) return;
    if (!title.id) {
      var id = (node.id || 'dialog') + 'Title';
      while (document.getElementById(id)) id = (node.id || 'dialog') + 'Title' + (++titleNumber);
      title.id = id;
    }
    node.setAttribute('aria-labelledby', title.id);
    // A title's icon would be read out as a stray character at the start of the name.
    title.querySelectorAll('i.fas').forEach(function (glyph) { glyph.setAttribute('aria-hidden', 'true'); });
  }

  function nameAllDialogs() {
    document.querySelectorAll('.modal').forEach(nameByTitle);
    // Dialogs that scripts add later, such as the profile dialog, are named as they arrive.
    new MutationObserver(function (changes) {
      changes.forEach(function (change) {
        change.addedNodes.forEach(function (added) {
          if (added.nodeType !== 1) return;
          nameByTitle(added);
          added.querySelectorAll('.modal').forEach(nameByTitle);
        });
      });
    }).observe(document.body, { childList: true, subtree: true });
  }

  function rememberOpener(node) {
    var active = document.activeElement;
    if (!active || active === document.body) active = lastFocused;
    // A dialog holding the focus for its pressed button (see sendingButton): the button.
    if (active && active.classList && active.classList.contains('modal') && lastFocused && active.contains(lastFocused)) {
      active = lastFocused;
    }
    if (active && active.isConnected && !node.contains(active)) openers.set(node, active);
    else openers.delete(node);
  }

  // The opener, or, when it went away with the dialog it was in (the run dialog that the viewer
  // replaces), that dialog's opener.
  function focusTarget(node) {
    var target = openers.get(node);
    for (var hops = 0; target && hops < 4; hops++) {
      if (target.isConnected && target.getClientRects().length > 0) return target;
      var holder = target.closest('.modal');
      target = holder ? openers.get(holder) : null;
    }
    return null;
  }

  // A control still disabled by the action that opened the dialog takes the focus once enabled,
  // unless something else has taken it meanwhile.
  function focusWhenEnabled(target) {
    if (!target.disabled) {
      target.focus();
      return;
    }
    var watch = new MutationObserver(function () {
      if (target.disabled) return;
      watch.disconnect();
      var active = document.activeElement;
      if (!active || active === document.body) target.focus();
    });
    watch.observe(target, { attributes: true, attributeFilter: ['disabled'] });
  }

  function giveFocusBack(node) {
    var active = document.activeElement;
    if (active && active !== document.body && !node.contains(active)) return;
    var target = focusTarget(node);
    var top = onTop();
    if (top && (!target || !top.contains(target))) target = entry(top);
    if (target) focusWhenEnabled(target);
  }

  function dialog(id) {
    var node = kit.byId(id);
    return {
      show: function () {
        closeWanted.delete(node);
        if (closing.has(node)) {
          openWanted.add(node);
          return;
        }
        instance(node).show();
      },
      hide: function () {
        openWanted.delete(node);
        closeWanted.add(node);
        instance(node).hide();
      }
    };
  }

  // Bootstrap puts every dialog on one layer and every backdrop on the one below, so a dialog
  // opened over another would leave it bright: it and its backdrop go above those already open.
  function stackOver(node) {
    var below = document.querySelectorAll('.modal.show').length;
    if (below === 0) return;
    var layer = 1055 + 10 * below;
    node.style.zIndex = String(layer);
    // Bootstrap adds the dialog's backdrop, the page's last, right after this event.
    Promise.resolve().then(function () {
      var backdrops = document.querySelectorAll('.modal-backdrop');
      if (backdrops.length > below) backdrops[backdrops.length - 1].style.zIndex = String(layer - 5);
    });
  }

  function dialogOpening(event) {
    closeWanted.delete(event.target);
    openWanted.delete(event.target);
    if (event.defaultPrevented) return;
    stackOver(event.target);
    opening.add(event.target);
    nameByTitle(event.target);
    rememberOpener(event.target);
    forget(event.target);
    openOrder.push(event.target);
  }

  function forget(node) {
    var at = openOrder.indexOf(node);
    if (at !== -1) openOrder.splice(at, 1);
  }

  function dialogClosing(event) {
    closeWanted.delete(event.target);
    if (!event.defaultPrevented) closing.add(event.target);
  }

  // The first field of the dialog that can take what is typed, or null.
  function firstField(node) {
    var fields = node.querySelectorAll('.modal-body input, .modal-body select, .modal-body textarea');
    for (var i = 0; i < fields.length; i++) {
      var field = fields[i];
      if (!field.disabled && field.type !== 'hidden' && field.getClientRects().length > 0) return field;
    }
    return null;
  }

  // Where the focus goes into a dialog: what took it there while the dialog opened, the element
  // it marks `autofocus`, its first field, or the dialog itself.
  function entry(node) {
    var kept = focusedWhileOpening.get(node);
    if (kept && node.contains(kept) && shown(kept)) return kept;
    var marked = node.querySelector('[autofocus]');
    return (marked && shown(marked) ? marked : null) || firstField(node) || node;
  }

  function focusMoved(event) {
    var target = event.target;
    if (!target || target.nodeType !== 1) return;
    var top = onTop();
    if (top && target !== top && !top.contains(target) && shown(top)) {
      entry(top).focus();
      return;
    }
    if (!target.classList.contains('modal')) lastFocused = target;
    var node = target.closest('.modal');
    if (node && node !== target && opening.has(node)) focusedWhileOpening.set(node, target);
  }

  function tabPressed(event) {
    if (event.key !== 'Tab' || event.altKey || event.ctrlKey || event.metaKey) return;
    var top = onTop();
    if (!top || !shown(top)) return;
    var stops = tabbable(top);
    var active = document.activeElement;
    var at = stops.indexOf(active);
    var inside = top.contains(active) && active !== top;
    if (stops.length === 0) {
      event.preventDefault();
      top.focus();
    } else if (event.shiftKey && (!inside || at === 0)) {
      event.preventDefault();
      stops[stops.length - 1].focus();
    } else if (!event.shiftKey && (!inside || at === stops.length - 1)) {
      event.preventDefault();
      stops[0].focus();
    }
  }

  function dialogShown(event) {
    var node = event.target;
    opening.delete(node);
    // A dialog opened over this one meanwhile keeps the focus; so does a field of this one that
    // the visitor already moved to.
    var active = document.activeElement;
    if (node === onTop() && (active === node || !node.contains(active))) entry(node).focus();
    focusedWhileOpening.delete(node);
    if (!closeWanted.has(node)) return;
    closeWanted.delete(node);
    instance(node).hide();
  }

  function dialogHidden(event) {
    closing.delete(event.target);
    forget(event.target);
    event.target.style.zIndex = '';
    if (!openWanted.has(event.target)) {
      giveFocusBack(event.target);
      return;
    }
    openWanted.delete(event.target);
    instance(event.target).show();
  }

  function dismissPressed(event) {
    var button = event.target.closest && event.target.closest('[data-bs-dismiss="modal"]');
    var node = button && button.closest('.modal');
    if (node && opening.has(node)) closeWanted.add(node);
  }

  document.addEventListener('show.bs.modal', dialogOpening);
  document.addEventListener('hide.bs.modal', dialogClosing);
  document.addEventListener('shown.bs.modal', dialogShown);
  document.addEventListener('hidden.bs.modal', dialogHidden);
  document.addEventListener('click', dismissPressed, true);
  document.addEventListener('focusin', focusMoved, true);
  document.addEventListener('keydown', tabPressed, true);
  kit.whenReady(nameAllDialogs);

  kit.dialog = dialog;
})(window.pageKit = window.pageKit || {});
