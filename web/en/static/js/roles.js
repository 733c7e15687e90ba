// Roles page: lists the roles, edits their names and permissions, creates and deletes roles.
(function () {
  'use strict';

  var kit = window.pageKit, byId = kit.byId, text = kit.cellText;
  var roles = [];
  var editingId = null;
  // Codes of the edited role that the catalogue shows no box for; saving keeps them.
  var hiddenCodes = [];

  function modal() { return kit.dialog('roleModal'); }
  function boxes() { return Array.prototype.slice.call(byId('permGroups').querySelectorAll('input[type=checkbox]')); }

  function loadDefinitions() {
    return kit.request('/api/roles/definitions').then(kit.ensureOk).then(function (answer) {
      var groups = (answer && answer.data) || {};
      var area = byId('permGroups');
      area.textContent = '';
      Object.keys(groups).forEach(function (group, g) {
        var row = kit.el('div', { className: 'd-flex flex-wrap gap-3' });
        (Array.isArray(groups[group]) ? groups[group] : []).forEach(function (perm, i) {
          var id = 'perm_' + g + '_' + i;
          row.appendChild(kit.el('div', { className: 'form-check' }, [
            kit.el('input', { className: 'form-check-input', type: 'checkbox', id: id, value: text(perm.code) }),
            kit.el('label', { className: 'form-check-label', for: id, text: text(perm.label) })
          ]));
        });
        area.appendChild(kit.el('div', { className: 'mb-3' }, [
          kit.el('div', { className: 'fw-bold mb-1', text: group }), row
        ]));
      });
    }).catch(kit.alertError());
  }

  function render() {
    var search = byId('searchInput').value.toLowerCase();
    var body = byId('roleTableBody');
    body.textContent = '';
    roles.filter(function (r) {
      return kit.matchesSearch(search, [r.name, r.display_name, r.description]);
    }).forEach(function (r) {
      var remove = kit.iconButton('fa-trash', 'btn-outline-danger', 'Delete', function () { return deleteRole(r.id); });
      remove.disabled = !!r.is_system;
      body.appendChild(kit.el('tr', { 'data-role-id': text(r.id) }, [
        kit.el('td', { text: text(r.id) }),
        kit.el('td', { text: text(r.name) }),
        kit.el('td', { text: text(r.display_name) }),
        kit.el('td', { text: text(r.description) }),
        kit.el('td', { text: String(Array.isArray(r.permissions) ? r.permissions.length : 0) }),
        kit.el('td', { text: r.is_system ? 'Yes' : 'No' }),
        kit.el('td', { className: 'text-nowrap' }, [
          kit.iconButton('fa-edit', 'btn-outline-primary', 'Edit', function () { return editRole(r.id); }), remove
        ])
      ]));
    });
  }

  function fetchRoles() {
    return kit.request('/api/roles').then(kit.ensureOk).then(function (answer) {
      return Array.isArray(answer && answer.data) ? answer.data : [];
    });
  }

  function loadRoles() {
    return fetchRoles().then(function (list) {
      roles = list;
      render();
    }).catch(kit.alertError());
  }

  function fill(title, role) {
    byId('roleModalTitle').textContent = title;
    byId('rName').value = text(role.name);
    byId('rDisplay').value = text(role.display_name);
    byId('rDesc').value = text(role.description);
    var granted = Array.isArray(role.permissions) ? role.permissions.map(text) : [];
    var shown = boxes().map(function (box) {
      box.checked = granted.indexOf(box.value) !== -1;
      return box.value;
    });
    hiddenCodes = granted.filter(function (code) { return shown.indexOf(code) === -1; });
    modal().show();
  }

  function openNew() {
    editingId = null;
    fill('New Role', {});
  }

  function editRole(id) {
    return fetchRoles().then(function (list) {
      var role = list.filter(function (r) { return r.id === id; })[0];
      if (!role) return;
      editingId = id;
      fill('Edit Role', role);
    }).catch(kit.alertError());
  }

  function saveRole() {
    var ticked = boxes().filter(function (box) { return box.checked; }).map(function (box) { return box.value; });
    var body = {
      name: byId('rName').value.trim(),
      display_name: byId('rDisplay').value.trim(),
      description: byId('rDesc').value.trim(),
      permissions: ticked.concat(hiddenCodes)
    };
    if (!body.name) return alert('Role name is required');
    return window.adminPages.saveRecord('/api/roles', editingId, body, 'roleModal', loadRoles);
  }

  function deleteRole(id) {
    return window.adminPages.deleteRecord('/api/roles', id, 'Delete this role?', loadRoles);
  }

  window.adminPages.guardPage('role:manage', function () {
    byId('newRoleBtn').addEventListener('click', openNew);
    kit.sendingButton(byId('saveRoleBtn'), saveRole);
    byId('searchInput').addEventListener('input', render);
    return loadDefinitions().then(loadRoles);
  });
})();
