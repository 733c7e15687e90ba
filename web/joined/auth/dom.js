// Building and finding the page's elements, a table of rows, a download of bytes, the overlay
// shown while a preview loads.
(function (kit) {
  'use strict';

  function byId(id) { return document.getElementById(id); }

  function el(tag, attrs, children) {
    var node = document.createElement(tag);
    if (attrs) {
      Object.keys(attrs).forEach(function (key) {
        if (key === 'text') node.textContent = attrs[key];
        else if (key === 'className') node.className = attrs[key];
        else node.setAttribute(key, attrs[key]);
      });
    }
    (children || []).forEach(function (child) {
      node.appendChild(typeof child === 'string' ? document.createTextNode(child) : child);
    });
    return node;
  }

  // Hidden from screen readers: an icon button is named by its title, not the font's glyph.
  function icon(name, extra) {
    return el('i', { className: 'fas ' + name + (extra ? ' ' + extra : ''), 'aria-hidden': 'true' });
  }

  // Up to this many rows a table is drawn whole; a longer one draws the rows in sight and this
  // many more on each side, and again as its box scrolls past them.
  var WHOLE_TABLE_ROWS = 200;
  var MARGIN_ROWS = 40;

  function dataTable(columns, rows) {
    var text = kit.cellText;
    var drawRow = function (row, at) {
      return el('tr', { 'aria-rowindex': String(at + 2) },
        columns.map(function (c) { return el('td', { text: text(row && row[c]) }); }));
    };
    var head = el('tr', { 'aria-rowindex': '1' }, columns.map(function (c) { return el('th', { text: text(c) }); }));
    var table = el('table', { className: 'table table-sm table-bordered mb-0', 'aria-rowcount': String(rows.length + 1) },
      [el('thead', null, [head]), el('tbody', null, rows.length > WHOLE_TABLE_ROWS ? [] : rows.map(drawRow))]);
    // The box scrolls both ways: keyboards reach it, screen readers name it.
    var box = el('div', { className: 'table-responsive', style: 'max-height: 60vh; overflow: auto;', tabindex: '0',
      role: 'region', 'aria-label': 'Result rows' }, [table]);
    if (rows.length > WHOLE_TABLE_ROWS) windowed(box, table, columns.length, rows, drawRow);
    return box;
  }

  // Laying out thousands of rows takes the browser seconds, so a long table holds only the rows
  // near its box's view between two spacer rows that keep the scroll height. Once the first screen
  // is laid out its column widths are kept (fixed layout), so drawing other rows re-lays out no
  // column; the spacers use the drawn rows' mean height.
  function windowed(box, table, columnCount, rows, drawRow) {
    var body = table.tBodies[0];
    var rowHeight = 31;
    var fixed = false;
    var first = 0;
    var last = 0;
    var scheduled = false;

    var spacer = function (count) {
      var cell = el('td', { colspan: String(columnCount) });
      cell.style.height = (count * rowHeight) + 'px';
      return el('tr', { className: 'table-spacer', 'aria-hidden': 'true' }, [cell]);
    };

    function draw() {
      scheduled = false;
      var height = box.clientHeight || window.innerHeight * 0.6;
      var seenFrom = Math.floor(box.scrollTop / rowHeight);
      var seenTo = Math.ceil((box.scrollTop + height) / rowHeight) + 1;
      var atEnd = box.clientHeight > 0 && box.scrollTop + box.clientHeight >= box.scrollHeight - 1;
      if (atEnd) {
        seenTo = rows.length;
        seenFrom = Math.min(seenFrom, rows.length - Math.ceil(height / rowHeight) - 1);
      }
      var around = fixed ? MARGIN_ROWS : 0;
      if (last > 0 && (first === 0 || seenFrom - first >= around / 3)
          && (last === rows.length || last - seenTo >= around / 3)) return;
      var from = Math.max(0, seenFrom - around);
      var to = Math.min(rows.length, seenTo + around);
      if (from === first && to === last) return;
      first = from;
      last = to;
      var drawn = document.createElement('tbody');
      if (from > 0) drawn.appendChild(spacer(from));
      for (var at = from; at < to; at++) drawn.appendChild(drawRow(rows[at], at));
      if (to < rows.length) drawn.appendChild(spacer(rows.length - to));
      table.replaceChild(drawn, body);
      body = drawn;
      // Rows taller than the mean would leave the end out of sight.
      if (atEnd) box.scrollTop = box.scrollHeight;
    }

    // Widths and heights can be read only once the box is shown (a dialog opens after its content
    // is built); the first laid-out screen gives them.
    function settle() {
      if (!box.isConnected) {
        watcher.disconnect();
        return;
      }
      if (!box.clientHeight) return;
      if (fixed) {
        draw();
        return;
      }
      var widths = Array.prototype.map.call(table.tHead.rows[0].cells, function (cell) { return cell.offsetWidth; });
      var drawn = Array.prototype.filter.call(body.rows, function (row) { return row.className !== 'table-spacer'; });
      var total = drawn.reduce(function (sum, row) { return sum + row.offsetHeight; }, 0);
      if (drawn.length && total) rowHeight = total / drawn.length;
      table.insertBefore(el('colgroup', null, widths.map(function (w) {
        return el('col', { style: 'width: ' + w + 'px' });
      })), table.firstChild);
      table.style.width = widths.reduce(function (sum, w) { return sum + w; }, 0) + 'px';
      table.classList.add('table-windowed');
      fixed = true;
      first = last = 0;
      draw();
    }

    var watcher = new ResizeObserver(settle);
    watcher.observe(box);
    box.addEventListener('scroll', function () {
      if (scheduled || !fixed) return;
      scheduled = true;
      requestAnimationFrame(draw);
    });
    draw();
  }

  function saveBytes(blob, name) {
    var link = el('a', { href: URL.createObjectURL(blob), download: name });
    document.body.appendChild(link);
    link.click();
    link.remove();
    setTimeout(function () { URL.revokeObjectURL(link.href); }, 10000);
  }

  function showOverlay(text) {
    byId('overlayText').textContent = text;
    byId('previewOverlay').classList.remove('d-none');
  }

  function hideOverlay() {
    var overlay = byId('previewOverlay');
    if (overlay) overlay.classList.add('d-none');
  }

  // While the page's starter is adding its scripts, an action waits for the last of them; one
  // asked for while the document is still read waits for it, and holds back the clicks kept
  // meanwhile until it has run.
  function whenReady(action) {
    if (kit.starting) {
      kit.starting.push(action);
      return;
    }
    if (document.readyState !== 'loading') {
      action();
      return;
    }
    var release = kit.holdStart ? kit.holdStart() : function () {};
    document.addEventListener('DOMContentLoaded', function () {
      try {
        action();
      } finally {
        release();
      }
    });
  }

  Object.assign(kit, {
    byId: byId, el: el, icon: icon, dataTable: dataTable, saveBytes: saveBytes, showOverlay: showOverlay,
    hideOverlay: hideOverlay, whenReady: whenReady
  });
})(window.pageKit = window.pageKit || {});
