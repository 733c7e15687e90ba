// How a page shows what failed: a refused answer by the server's detail, a rejected request by
// the error's message, both in the browser's alert; a load whose failure leaves the page as it
// was only in the console.
(function (kit) {
  'use strict';

  function alertRefusal(prefix, answer) {
    alert(prefix + (answer.data.detail || 'Unknown error'));
  }

  // The handler for a catch.
  function alertError(prefix) {
    return function (err) { alert((prefix || '') + err.message); };
  }

  function logError(label) {
    return function (err) { console.warn(label, err.message); };
  }

  Object.assign(kit, { alertRefusal: alertRefusal, alertError: alertError, logError: logError });
})(window.pageKit = window.pageKit || {});
