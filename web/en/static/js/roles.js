// Roles page: lists the roles, edits their names and permissions, creates and deletes roles.
(function () {
  'use strict';

  var kit = window.pageKit, byId = kit.byId, text = kit.cellText;
  var roles = kit.recordList('/api/roles', 'roleModal', render);
  // Codes of the edited role that the catalogue shows no box for; saving keeps them.
  var hiddenCodes = [];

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

  function searched(r) { return [r.name, r.display_name, r.description]; }

  function render() {
    kit.showRows('roleTableBody', roles.records, searched, function (r) {
      var remove = kit.iconButton('fa-trash', 'btn-outline-danger', 'Delete', function () {
        return roles.remove(r.id, 'Delete this role?');
      });
      remove.disabled = !!r.is_system;
      return kit.el('tr', { 'data-role-id': text(r.id) }, [
        kit.el('td', { text: text(r.id) }),
        kit.el('td', { text: text(r.name) }),
        kit.el('td', { text: text(r.display_name) }),
        kit.el('td', { text: text(r.description) }),
        kit.el('td', { text: String(Array.isArray(r.permissions) ? r.permissions.length : 0) }),
        kit.el('td', { text: r.is_system ? 'Yes' : 'No' }),
        kit.el('td', { className: 'text-nowrap' }, kit.namedFor(r.name, [
          kit.iconButton('fa-edit', 'btn-outline-primary', 'Edit', function () { return editRole(r.id); }), remove
        ]))
      ]);
    });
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
    roles.dialog().show();
  }

  function openNew() {
    fill('New Role', {});
  }

  function editRole(id) {
    return roles.edit(id, function (role) { fill('Edit Role', role); });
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
    return roles.save(body);
  }

  kit.guardPage('role:manage', function () {
    roles.wire('newRoleBtn', 'saveRoleBtn', openNew, saveRole);
    return loadDefinitions().then(roles.load);
  });
})();
