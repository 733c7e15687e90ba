// What the users and roles pages share: the permission guard that opens them, and the save and
// delete of one record through its dialog. The server checks every request again; the guard
// only spares a visitor without the permission an empty page.
(function () {
  'use strict';

  function guardPage(permission, open) {
    function check() {
      apiFetch('/api/auth/me').then(function (answer) {
        var permissions = (answer && answer.user && answer.user.permissions) || [];
        if (permissions.indexOf(permission) === -1) {
          alert('You do not have permission to access this page');
          window.location.href = '/';
          return;
        }
        return open();
      }).catch(function () { /* the page stays empty */ });
    }
    if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', check);
    else check();
  }

  // POST to `base` for a new record (id null), else PUT to base/id; closes the dialog and
  // reloads on success, alerts the server's text otherwise.
  function saveRecord(base, id, body, modalId, reload) {
    var init = window.pageKit.jsonInit(id === null ? 'POST' : 'PUT', body);
    return apiFetch(id === null ? base : base + '/' + id, init).then(function () {
      bootstrap.Modal.getOrCreateInstance(document.getElementById(modalId)).hide();
      window.pageKit.afterDialogClosed();
      return reload();
    }).catch(function (err) { alert(err.message); });
  }

  function deleteRecord(base, id, question, reload) {
    if (!confirm(question)) return;
    return apiFetch(base + '/' + id, { method: 'DELETE' })
      .catch(function (err) { alert(err.message); })
      .then(reload);
  }

  window.adminPages = { guardPage: guardPage, saveRecord: saveRecord, deleteRecord: deleteRecord };
})();
