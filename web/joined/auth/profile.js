// The profile dialog: the display name, the password change and the sign-out.
(function (kit) {
  'use strict';

  var byId = kit.byId, el = kit.el, icon = kit.icon;

  function field(id, label, type) {
    return el('div', { className: 'mb-3' }, [
      el('label', { className: 'form-label', for: id, text: label }),
      el('input', { className: 'form-control', id: id, type: type })
    ]);
  }

  function tabButton(id, pane, label) {
    var button = el('button', { className: 'nav-link', id: id, type: 'button', text: label });
    button.addEventListener('click', function () { showProfileTab(pane); });
    return el('li', { className: 'nav-item' }, [button]);
  }

  function addProfileDialog() {
    if (byId('profileModal')) return;
    var saveButton = el('button', { className: 'btn btn-primary', type: 'button', text: 'Save' });
    kit.sendingButton(saveButton, saveProfile);
    var pwdButton = el('button', { className: 'btn btn-primary', type: 'button', text: 'Change Password' });
    kit.sendingButton(pwdButton, changePassword);
    var signOut = el('button', { className: 'btn btn-outline-danger me-auto', type: 'button' },
      [icon('fa-sign-out-alt', 'me-1'), 'Sign Out']);
    signOut.addEventListener('click', kit.signOut);

    var modal = el('div', { className: 'modal fade', id: 'profileModal', tabindex: '-1', 'aria-hidden': 'true' }, [
      el('div', { className: 'modal-dialog' }, [
        el('div', { className: 'modal-content' }, [
          el('div', { className: 'modal-header' }, [
            el('h2', { className: 'modal-title h5' }, [icon('fa-user-circle', 'me-2'), 'My Profile']),
            el('button', { className: 'btn-close', type: 'button', 'data-bs-dismiss': 'modal', 'aria-label': 'Close' })
          ]),
          el('div', { className: 'modal-body' }, [
            el('ul', { className: 'nav nav-pills mb-3' }, [
              tabButton('pfTabProfile', 'profile', 'Profile'),
              tabButton('pfTabPassword', 'password', 'Change Password')
            ]),
            el('div', { id: 'pfMsg', className: 'alert d-none', role: 'alert' }),
            el('div', { id: 'pfPaneProfile' }, [field('pfDisplay', 'Display Name', 'text'), saveButton]),
            el('div', { id: 'pfPanePassword', className: 'd-none' }, [
              field('pfOldPwd', 'Current Password', 'password'),
              field('pfNewPwd', 'New Password', 'password'),
              field('pfNewPwd2', 'Confirm New Password', 'password'),
              pwdButton
            ])
          ]),
          el('div', { className: 'modal-footer' }, [signOut])
        ])
      ])
    ]);
    document.body.appendChild(modal);
  }

  function showMessage(text, ok) {
    var line = byId('pfMsg');
    if (!line) return;
    line.textContent = text;
    line.className = 'alert ' + (ok ? 'alert-success' : 'alert-danger');
  }

  function showProfileTab(tab) {
    var password = tab === 'password';
    byId('pfPaneProfile').classList.toggle('d-none', password);
    byId('pfPanePassword').classList.toggle('d-none', !password);
    byId('pfTabProfile').classList.toggle('active', !password);
    byId('pfTabPassword').classList.toggle('active', password);
    byId('pfMsg').className = 'alert d-none';
    if (password) {
      ['pfOldPwd', 'pfNewPwd', 'pfNewPwd2'].forEach(function (id) { byId(id).value = ''; });
    }
  }

  function openProfile() {
    addProfileDialog();
    return kit.request('/api/auth/profile').then(kit.ensureOk).then(function (answer) {
      var name = answer && answer.display_name != null ? String(answer.display_name) : '';
      byId('pfDisplay').value = name;
      showProfileTab('profile');
      kit.dialog('profileModal').show();
    }).catch(kit.alertError());
  }

  // A failure is shown in the dialog's own message line.
  function sendProfile(url, init, shown) {
    return kit.request(url, init).then(kit.ensureOk).then(function (answer) {
      showMessage(shown(answer), true);
    }).catch(function (err) {
      showMessage(err.message, false);
    });
  }

  function saveProfile() {
    var body = { display_name: byId('pfDisplay').value };
    return sendProfile('/api/auth/profile', kit.jsonInit('PUT', body), function (answer) {
      return (answer && answer.message) || 'Profile saved';
    });
  }

  function changePassword() {
    var fields = ['pfOldPwd', 'pfNewPwd', 'pfNewPwd2'].map(byId);
    if (!fields[0].value) return showMessage('Please enter your current password', false);
    if (!fields[1].value) return showMessage('Please enter a new password', false);
    if (fields[1].value !== fields[2].value) return showMessage('The two new passwords do not match', false);
    var body = { old_password: fields[0].value, new_password: fields[1].value };
    return sendProfile('/api/auth/change-password', kit.jsonInit('POST', body), function (answer) {
      fields.forEach(function (input) { input.value = ''; });
      return (answer && answer.message) || 'Password changed successfully';
    });
  }

  kit.addProfileDialog = addProfileDialog;
  kit.openProfile = openProfile;
  // The shell's published profile functions.
  Object.assign(window, {
    openProfile: openProfile, showProfileTab: showProfileTab, saveProfile: saveProfile,
    changePassword: changePassword
  });
})(window.pageKit = window.pageKit || {});
