// What the administration pages share: the permission guard that opens them, the buttons that
// need a permission, their record lists, and the save and delete of one record through its dialog. The server checks every
// request again; the guard only spares a visitor without the permission an empty page.
(function (kit) {
  'use strict';

  // The signed-in caller's permissions.
  var caller = null;
  var known = null;

  function callerRights() {
    if (!caller) {
      caller = kit.signedInUser().then(function (user) {
        known = {
          superuser: user.is_superuser === true,
          permissions: Array.isArray(user.permissions) ? user.permissions.map(String) : []
        };
        return known;
      });
    }
    return caller;
  }

  function holds(rights, permission) {
    return rights.superuser || rights.permissions.indexOf(permission) !== -1;
  }

  function lockIfLacking(button, rights) {
    var permission = button.dataset.permission;
    if (button.dataset.locked || holds(rights, permission)) return;
    button.dataset.locked = '1';
    button.disabled = true;
    // A link standing for a button has no disabled state of its own: sendingButton reads the
    // flag above, screen readers this one.
    if (button.tagName !== 'BUTTON') button.setAttribute('aria-disabled', 'true');
    var needs = 'Needs the permission ' + permission;
    button.title = button.title ? button.title + ' (' + needs + ')' : needs;
  }

  // A button (or a link pressed as one) whose request the server refuses without `permission`
  // stays in the page but is disabled for a caller who lacks it, its title naming the permission. Until the caller is
  // known the button is as it was; the server refuses anyway.
  function needsPermission(button, permission) {
    button.dataset.permission = permission;
    if (known) {
      lockIfLacking(button, known);
    } else {
      callerRights().then(function (rights) {
        document.querySelectorAll('[data-permission]').forEach(function (b) { lockIfLacking(b, rights); });
      }).catch(function () { /* the buttons stay usable; the server decides */ });
    }
    return button;
  }

  // `open` wires the page and starts its loads; a click kept while the caller is asked for is
  // made once it has run. `early`, when given, is called at once, before the caller is known,
  // to send the page's own requests beside that one; what it answers is handed to `open`.
  function guardPage(permission, open, early) {
    var started = kit.holdStart ? kit.holdStart() : function () {};
    function check() {
      var sent = early ? early() : undefined;
      callerRights().then(function (rights) {
        if (!holds(rights, permission)) {
          if (kit.dropKeptClicks) kit.dropKeptClicks();
          alert('You do not have permission to access this page');
          window.location.href = '/';
          return;
        }
        try {
          return open(sent);
        } finally {
          started();
        }
      }).catch(function () { /* the page stays empty */ }).then(started);
    }
    kit.whenReady(check);
  }

  // The records that `base` lists under `data`; none where it lists no array.
  function records(base) {
    return kit.request(base).then(kit.ensureOk).then(function (answer) {
      return Array.isArray(answer && answer.data) ? answer.data : [];
    });
  }

  // POST to `base` for a new record (id null), else PUT to base/id; closes the dialog and
  // reloads on success, alerts the server's text otherwise.
  function saveRecord(base, id, body, modalId, reload) {
    var init = kit.jsonInit(id === null ? 'POST' : 'PUT', body);
    return kit.request(id === null ? base : base + '/' + id, init).then(kit.ensureOk).then(function () {
      kit.dialog(modalId).hide();
      return reload();
    }).catch(kit.alertError());
  }

  function deleteRecord(base, id, question, reload) {
    if (!confirm(question)) return;
    return kit.request(base + '/' + id, { method: 'DELETE' }).then(kit.ensureOk)
      .catch(kit.alertError())
      .then(reload);
  }

  // Fills the table body `bodyId` with a row, made by `row`, for each of the records whose
  // `fields` hold the text of the page's search box.
  function showRows(bodyId, list, fields, row) {
    var search = kit.byId('searchInput').value.toLowerCase();
    var body = kit.byId(bodyId);
    body.textContent = '';
    list.filter(function (record) { return kit.matchesSearch(search, fields(record)); }).forEach(function (record) {
      body.appendChild(row(record));
    });
  }

  // The list of a page that edits the records under `base` one at a time in the dialog `modalId`;
  // `show` shows `records` again after each load, and each save or delete loads them again.
  // `editing` is the id of the record the dialog edits, null for a new one.
  function recordList(base, modalId, show) {
    var list = {
      records: [],
      editing: null,
      load: function () { return list.loadFrom(records(base)); },
      // The records asked for already, shown once they arrive.
      loadFrom: function (asked) {
        return asked.then(function (found) {
          list.records = found;
          show();
        }).catch(kit.alertError());
      },
      // The record as the server has it now, given to `fill` unless it is gone.
      edit: function (id, fill) {
        return records(base).then(function (found) {
          var record = found.filter(function (r) { return r.id === id; })[0];
          if (!record) return;
          list.editing = id;
          fill(record);
        }).catch(kit.alertError());
      },
      dialog: function () { return kit.dialog(modalId); },
      save: function (body) { return saveRecord(base, list.editing, body, modalId, list.load); },
      remove: function (id, question) { return deleteRecord(base, id, question, list.load); },
      // The page's button for a new record, its dialog's save button and its search box.
      wire: function (newId, saveId, openNew, save) {
        kit.byId(newId).addEventListener('click', function () {
          list.editing = null;
          openNew();
        });
        kit.sendingButton(kit.byId(saveId), save);
        kit.byId('searchInput').addEventListener('input', show);
      }
    };
    return list;
  }

  Object.assign(kit, {
    guardPage: guardPage, needsPermission: needsPermission, records: records, saveRecord: saveRecord, deleteRecord: deleteRecord, showRows: showRows,
    recordList: recordList
  });
})(window.pageKit = window.pageKit || {});
