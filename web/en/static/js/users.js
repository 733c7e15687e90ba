// Users page: lists the accounts, approves, edits and deletes them, and creates new ones.
(function () {
  'use strict';

  var kit = window.pageKit, byId = kit.byId, text = kit.cellText;
  var users = kit.recordList('/api/users', 'userModal', render);
  // The role a new account is offered first, as its value in the role select.
  var leastRole = '';
  // The role the dialog asks for, null for the least privileged: a list that arrives after the
  // dialog has opened selects it then, not its first entry.
  var wantedRole = null;

  // The role granting the fewest permissions, the first of them on a tie. The Super Administrator
  // role (named "admin") grants everything whatever it lists, so it comes last.
  function leastPrivileged(list) {
    var weight = function (role) {
      if (role.name === 'admin') return Infinity;
      return Array.isArray(role.permissions) ? role.permissions.length : 0;
    };
    var least = null;
    list.forEach(function (role) { if (least === null || weight(role) < weight(least)) least = role; });
    return least === null ? '' : text(least.id);
  }

  function loadRoles(asked) {
    return asked.then(function (list) {
      var select = byId('uRole');
      select.textContent = '';
      list.forEach(function (role) {
        select.appendChild(kit.el('option', { value: text(role.id), text: text(role.display_name) || text(role.name) }));
      });
      leastRole = leastPrivileged(list);
      select.value = wantedRole === null ? leastRole : wantedRole;
    }).catch(kit.alertError());
  }

  function searched(u) { return [u.username, u.display_name, u.role_name]; }

  function render() {
    kit.showRows('userTableBody', users.records, searched, function (u) {
      var actions = kit.el('td', { className: 'text-nowrap' }, kit.namedFor(u.username, [
        kit.iconButton('fa-edit', 'btn-outline-primary', 'Edit', function () { return editUser(u.id); }),
        kit.iconButton('fa-trash', 'btn-outline-danger', 'Delete', function () {
          return users.remove(u.id, 'Delete this user?');
        })
      ]));
      var status = kit.el('span', {
        className: 'badge ' + (u.is_active ? 'bg-success' : 'bg-warning text-dark'),
        text: u.is_active ? 'Enabled' : 'Pending approval'
      });
      return kit.el('tr', { 'data-user-id': text(u.id) }, [
        kit.el('td', { text: text(u.id) }),
        kit.el('td', { text: text(u.username) }),
        kit.el('td', { text: text(u.display_name) }),
        kit.el('td', { text: text(u.role_name) }),
        kit.el('td', { text: u.is_superuser ? 'Yes' : 'No' }),
        kit.el('td', null, [status]),
        actions
      ]);
    });
  }

  function openNew() {
    byId('userModalTitle').textContent = 'New User';
    ['uUsername', 'uDisplay', 'uPassword'].forEach(function (id) { byId(id).value = ''; });
    byId('uActive').checked = true;
    wantedRole = null;
    byId('uRole').value = leastRole;
    byId('pwdHint').textContent = '(Required for new users)';
    users.dialog().show();
  }

  function editUser(id) {
    return users.edit(id, function (user) {
      byId('userModalTitle').textContent = 'Edit User';
      byId('uUsername').value = text(user.username);
      byId('uDisplay').value = text(user.display_name);
      byId('uPassword').value = '';
      byId('uActive').checked = !!user.is_active;
      wantedRole = text(user.role_id);
      byId('uRole').value = wantedRole;
      byId('pwdHint').textContent = '(Leave blank to keep unchanged)';
      users.dialog().show();
    });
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
    if (users.editing === null && !body.password) return alert('Password is required for new users');
    return users.save(body);
  }

  // The lists are asked for beside the caller's rights; a caller the guard turns away has them
  // refused, and the guard says why.
  function askLists() {
    var asked = { roles: kit.records('/api/roles'), users: kit.records('/api/users') };
    asked.roles.catch(function () {});
    asked.users.catch(function () {});
    return asked;
  }

  kit.guardPage('user:manage', function (asked) {
    users.wire('newUserBtn', 'saveUserBtn', openNew, saveUser);
    return Promise.all([loadRoles(asked.roles), users.loadFrom(asked.users)]);
  }, askLists);
})();
