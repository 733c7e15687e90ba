// Every dialog opens and closes through here. Bootstrap ignores a close while a dialog is still
// opening, and an open while it is still closing (an open let through as its backdrop fades
// leaves the dialog up without one). Such a call, or a press of a dialog's close button while it
// opens, is kept and carried out once the dialog has finished moving, so no dialog stays up
// behind the next one, no backdrop is left over and a dialog asked for again right after it
// closed opens. Any later open or close of the dialog, the visitor's included, replaces the kept
// call.
// For screen readers and keyboards: every dialog is named by its title; once open it gives the
// focus to the element it marks `autofocus` (the viewer's sheet, so that PageDown scrolls it), else
// to its first field, unless a field of it took the focus while it faded in (Bootstrap takes the
// focus for the dialog itself as the fade ends); a closed dialog hands the focus back to what held
// it before it opened.
(function (kit) {
  'use strict';

  var closeWanted = new WeakSet();
  var openWanted = new WeakSet();
  var closing = new WeakSet();
  var opening = new WeakSet();
  var openers = new WeakMap();
  var focusedWhileOpening = new WeakMap();
  var titleNumber = 0;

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
    if (active && active !== document.body && !node.contains(active)) openers.set(node, active);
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

  function giveFocusBack(node) {
    var active = document.activeElement;
    if (active && active !== document.body && !node.contains(active)) return;
    var target = focusTarget(node);
    if (target) target.focus();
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
        bootstrap.Modal.getOrCreateInstance(node).show();
      },
      hide: function () {
        openWanted.delete(node);
        closeWanted.add(node);
        bootstrap.Modal.getOrCreateInstance(node).hide();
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

  function focusMoved(event) {
    var node = event.target.closest && event.target.closest('.modal');
    if (node && node !== event.target && opening.has(node)) focusedWhileOpening.set(node, event.target);
  }

  function dialogShown(event) {
    opening.delete(event.target);
    var kept = focusedWhileOpening.get(event.target);
    focusedWhileOpening.delete(event.target);
    if (kept && !event.target.contains(kept)) kept = null;
    // Bootstrap focuses the dialog itself; a visitor who already moved the focus on keeps it.
    var first = kept || event.target.querySelector('[autofocus]') || firstField(event.target);
    if (first && document.activeElement === event.target) first.focus();
    if (!closeWanted.has(event.target)) return;
    closeWanted.delete(event.target);
    bootstrap.Modal.getOrCreateInstance(event.target).hide();
  }

  function dialogHidden(event) {
    closing.delete(event.target);
    event.target.style.zIndex = '';
    if (!openWanted.has(event.target)) {
      giveFocusBack(event.target);
      return;
    }
    openWanted.delete(event.target);
    bootstrap.Modal.getOrCreateInstance(event.target).show();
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
  kit.whenReady(nameAllDialogs);

  kit.dialog = dialog;
})(window.pageKit = window.pageKit || {});
