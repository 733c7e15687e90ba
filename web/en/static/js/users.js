// Users page: lists the accounts, approves, edits and deletes them, and creates new ones.
(function () {
  'use strict';

  var kit = window.pageKit, byId = kit.byId, text = kit.cellText;
  var users = [];
  var editingId = null;

  function modal() { return kit.dialog('userModal'); }

  function loadRoles() {
    return kit.request('/api/roles').then(kit.ensureOk).then(function (answer) {
      var select = byId('uRole');
      select.textContent = '';
      (Array.isArray(answer && answer.data) ? answer.data : []).forEach(function (role) {
        select.appendChild(kit.el('option', { value: text(role.id), text: text(role.display_name) || text(role.name) }));
      });
    }).catch(kit.alertError());
  }

  function render() {
    var search = byId('searchInput').value.toLowerCase();
    var body = byId('userTableBody');
    body.textContent = '';
    users.filter(function (u) {
      return kit.matchesSearch(search, [u.username, u.display_name, u.role_name]);
    }).forEach(function (u) {
      var actions = kit.el('td', { className: 'text-nowrap' }, [
        kit.iconButton('fa-edit', 'btn-outline-primary', 'Edit', function () { return editUser(u.id); }),
        kit.iconButton('fa-trash', 'btn-outline-danger', 'Delete', function () { return deleteUser(u.id); })
      ]);
      var status = kit.el('span', {
        className: 'badge ' + (u.is_active ? 'bg-success' : 'bg-warning text-dark'),
        text: u.is_active ? 'Enabled' : 'Pending approval'
      });
      body.appendChild(kit.el('tr', { 'data-user-id': text(u.id) }, [
        kit.el('td', { text: text(u.id) }),
        kit.el('td', { text: text(u.username) }),
        kit.el('td', { text: text(u.display_name) }),
        kit.el('td', { text: text(u.role_name) }),
        kit.el('td', { text: u.is_superuser ? 'Yes' : 'No' }),
        kit.el('td', null, [status]),
        actions
      ]));
    });
  }

  function fetchUsers() {
    return kit.request('/api/users').then(kit.ensureOk).then(function (answer) {
      return Array.isArray(answer && answer.data) ? answer.data : [];
    });
  }

  function loadUsers() {
    return fetchUsers().then(function (list) {
      users = list;
      render();
    }).catch(kit.alertError());
  }

  function openNew() {
    editingId = null;
    byId('userModalTitle').textContent = 'New User';
    ['uUsername', 'uDisplay', 'uPassword'].forEach(function (id) { byId(id).value = ''; });
    byId('uActive').checked = true;
    byId('pwdHint').textContent = '(Required for new users)';
    modal().show();
  }

  function editUser(id) {
    return fetchUsers().then(function (list) {
      var user = list.filter(function (u) { return u.id === id; })[0];
      if (!user) return;
      editingId = id;
      byId('userModalTitle').textContent = 'Edit User';
      byId('uUsername').value = text(user.username);
      byId('uDisplay').value = text(user.display_name);
      byId('uPassword').value = '';
      byId('uActive').checked = !!user.is_active;
      byId('uRole').value = text(user.role_id);
      byId('pwdHint').textContent = '(Leave blank to keep unchanged)';
      modal().show();
    }).catch(kit.alertError());
  }

  function saveUser() {
    var body = {
      username: byId('uUsername').value.trim(),
      display_name: byId('uDisplay').value.trim(),
      role_id: parseInt(byId('uRole').value, 10),
      is_active: byId('uActive').checked,
      password: byId('uPassword').value
    };
    if (!body.username) return alert('Username is required');
    if (editingId === null && !body.password) return alert('Password is required for new users');
    return window.adminPages.saveRecord('/api/users', editingId, body, 'userModal', loadUsers);
  }

  function deleteUser(id) {
    return window.adminPages.deleteRecord('/api/users', id, 'Delete this user?', loadUsers);
  }

  window.adminPages.guardPage('user:manage', function () {
    byId('newUserBtn').addEventListener('click', openNew);
    kit.sendingButton(byId('saveUserBtn'), saveUser);
    byId('searchInput').addEventListener('input', render);
    return loadRoles().then(loadUsers);
  });
})();
