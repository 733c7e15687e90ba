// Values as the pages show them: as text, matched by the list pages' search, times in local time.
(function (kit) {
  'use strict';

  function cellText(value) {
    if (value === null || value === undefined) return '';
    return typeof value === 'object' ? JSON.stringify(value) : String(value);
  }

  // The lower-cased search text occurs in the fields joined by spaces.
  function matchesSearch(search, fields) {
    return !search || fields.map(cellText).join(' ').toLowerCase().indexOf(search) !== -1;
  }

  // The server writes UTC without a zone; read it as UTC so the browser shows local time.
  function localTime(value) {
    if (!value) return '-';
    var iso = String(value).replace(' ', 'T');
    if (!/[zZ]$|[+-]\d\d:?\d\d$/.test(iso)) iso += 'Z';
    var date = new Date(iso);
    return isNaN(date.getTime()) ? String(value) : date.toLocaleString();
  }

  Object.assign(kit, { cellText: cellText, matchesSearch: matchesSearch, localTime: localTime });
})(window.pageKit = window.pageKit || {});
