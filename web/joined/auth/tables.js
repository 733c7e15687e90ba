// The lists whose last column, their rows' actions, stays at the right edge while the rest scrolls
// sideways under it. A column whose header would stand under that column at rest is moved past
// the box's edge, by widening the column before it (the room added lies behind the actions), so
// that no header in sight is cut and the one moved is shown whole by scrolling.
(function (kit) {
  'use strict';

  function fitHeaders(table) {
    var row = table.tHead && table.tHead.rows[0];
    var box = table.parentElement;
    if (!row || !box) return;
    var heads = Array.prototype.slice.call(row.cells);
    heads.forEach(function (th) { th.style.minWidth = ''; });
    // Columns a narrow window hides take no room.
    heads = heads.filter(function (th) { return th.getClientRects().length > 0; });
    if (heads.length < 3 || table.offsetWidth <= box.clientWidth) return;
    var origin = box.getBoundingClientRect().left + box.clientLeft - box.scrollLeft;
    var actions = heads[heads.length - 1];
    // Where the actions column stands when the list is scrolled to its start; behind it, up to
    // the box's edge, nothing of another header shows.
    var edge = box.clientWidth - actions.offsetWidth;
    for (var i = 1; i < heads.length - 1; i++) {
      var place = heads[i].getBoundingClientRect();
      var left = place.left - origin;
      if (left >= box.clientWidth) return;
      if (place.right - origin > edge) {
        var before = heads[i - 1];
        before.style.minWidth = (before.getBoundingClientRect().width + box.clientWidth - left) + 'px';
        return;
      }
    }
  }

  // A box with columns still hidden to the right of what it shows is marked, so that its edge
  // can say so; scrolled to its end, it is not.
  function markMore(table) {
    var box = table.parentElement;
    if (!box) return;
    box.classList.toggle('scrolls-on', box.scrollLeft + box.clientWidth < box.scrollWidth - 1);
  }

  // Fitted again, a frame later, whenever its rows or the window change.
  function watch(table) {
    var waiting = false;
    function later() {
      if (waiting) return;
      waiting = true;
      requestAnimationFrame(function () {
        waiting = false;
        fitHeaders(table);
        markMore(table);
      });
    }
    new MutationObserver(later).observe(table, { childList: true, subtree: true, characterData: true });
    window.addEventListener('resize', later);
    if (table.parentElement) {
      table.parentElement.addEventListener('scroll', function () { markMore(table); }, { passive: true });
    }
    later();
  }

  kit.whenReady(function () {
    document.querySelectorAll('table.table-actions').forEach(watch);
  });
})(window.pageKit = window.pageKit || {});
