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

  function dataTable(columns, rows) {
    var text = kit.cellText;
    var head = el('tr', null, columns.map(function (c) { return el('th', { text: text(c) }); }));
    var body = el('tbody', null, rows.map(function (row) {
      return el('tr', null, columns.map(function (c) { return el('td', { text: text(row && row[c]) }); }));
    }));
    // The box scrolls both ways: keyboards reach it, screen readers name it.
    return el('div', { className: 'table-responsive', style: 'max-height: 60vh; overflow: auto;', tabindex: '0',
      role: 'region', 'aria-label': 'Result rows' }, [
      el('table', { className: 'table table-sm table-bordered mb-0' }, [el('thead', null, [head]), body])
    ]);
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

  function whenReady(action) {
    if (kit.starting) kit.starting.push(action);
    else if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', action);
    else action();
  }

  Object.assign(kit, {
    byId: byId, el: el, icon: icon, dataTable: dataTable, saveBytes: saveBytes, showOverlay: showOverlay,
    hideOverlay: hideOverlay, whenReady: whenReady
  });
})(window.pageKit = window.pageKit || {});
