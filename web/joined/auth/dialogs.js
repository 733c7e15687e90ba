// Every dialog opens and closes through here. Bootstrap ignores a close while a dialog is still
// opening, and an open while it is still closing (an open let through as its backdrop fades
// leaves the dialog up without one). Such a call, or a press of a dialog's close button while it
// opens, is kept and carried out once the dialog has finished moving, so no dialog stays up
// behind the next one, no backdrop is left over and a dialog asked for again right after it
// closed opens. Any later open or close of the dialog, the visitor's included, replaces the kept
// call.
(function (kit) {
  'use strict';

  var closeWanted = new WeakSet();
  var openWanted = new WeakSet();
  var closing = new WeakSet();
  var opening = new WeakSet();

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

  function dialogOpening(event) {
    closeWanted.delete(event.target);
    openWanted.delete(event.target);
    if (!event.defaultPrevented) opening.add(event.target);
  }

  function dialogClosing(event) {
    closeWanted.delete(event.target);
    if (!event.defaultPrevented) closing.add(event.target);
  }

  function dialogShown(event) {
    opening.delete(event.target);
    if (!closeWanted.has(event.target)) return;
    closeWanted.delete(event.target);
    bootstrap.Modal.getOrCreateInstance(event.target).hide();
  }

  function dialogHidden(event) {
    closing.delete(event.target);
    if (!openWanted.has(event.target)) return;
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

  kit.dialog = dialog;
})(window.pageKit = window.pageKit || {});
