// Browser shell shared by every page but the sign-in page: keeps the login token,
// signs every request with it, sends the visitor to the sign-in page when it is
// missing or refused, builds the navigation bar and provides the profile dialog.
(function () {
  'use strict';

  var TOKEN_KEY = 'tabulon_token';
  var nativeFetch = window.fetch.bind(window);

  function getToken() {
    try { return localStorage.getItem(TOKEN_KEY) || ''; } catch (e) { return ''; }
  }
  function setToken(token) {
    try { localStorage.setItem(TOKEN_KEY, token); } catch (e) { /* storage refused */ }
  }
  function clearToken() {
    try { localStorage.removeItem(TOKEN_KEY); } catch (e) { /* storage refused */ }
  }
  function onLoginPage() {
    return window.location.pathname === '/login';
  }
  function logout() {
    clearToken();
    window.location.href = '/login';
  }

  function requestUrl(input) {
    if (typeof input === 'string') return input;
    if (input && typeof input.url === 'string') return input.url;
    return String(input);
  }

  // The caller's header object is copied, never changed, so it can be reused.
  function withToken(headers, token) {
    var copy = new Headers(headers || {});
    copy.set('Authorization', 'Bearer ' + token);
    if (headers instanceof Headers || Array.isArray(headers)) return copy;
    var plain = {};
    copy.forEach(function (value, name) { plain[name] = value; });
    return plain;
  }

  function wrappedFetch(input, init) {
    var token = getToken();
    var options = init ? Object.assign({}, init) : {};
    if (token) {
      var given = options.headers;
      if (given === undefined && input instanceof Request) given = input.headers;
      options.headers = withToken(given, token);
    }
    return nativeFetch(input, options).then(function (response) {
      if (response.status === 401 && requestUrl(input).indexOf('/api/auth/login') === -1) {
        clearToken();
        if (!onLoginPage()) window.location.href = '/login';
      }
      return response;
    });
  }

  function apiFetch(input, init) {
    return wrappedFetch(input, init).then(function (response) {
      return response.text().then(function (text) {
        var body;
        if (text) {
          try { body = JSON.parse(text); } catch (e) { body = undefined; }
        }
        if (response.status < 200 || response.status > 299) {
          var detail = body && typeof body === 'object' ? body.detail : undefined;
          throw new Error(detail ? String(detail) : 'Request failed (' + response.status + ')');
        }
        return body;
      });
    });
  }

  function jsonInit(method, body) {
    return {
      method: method,
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify(body)
    };
  }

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

  function icon(name, extra) {
    return el('i', { className: 'fas ' + name + (extra ? ' ' + extra : '') });
  }

  var NAV_ENTRIES = [
    { text: 'Home', icon: 'fa-home', href: '/' },
    { text: 'Data Sources', icon: 'fa-database', href: '/datasources' },
    { text: 'Data Sets', icon: 'fa-table', href: '/datasets' },
    { text: 'Reports', icon: 'fa-file-upload', href: '/templates' },
    { text: 'Groups', icon: 'fa-folder-open', href: '/report_groups' },
    { text: 'Markers', icon: 'fa-tags', href: '/aliases' },
    { text: 'Permissions', icon: 'fa-user-lock', href: '/permissions' },
    { text: 'Messages', icon: 'fa-envelope', href: '/messages' },
    { text: 'Users', icon: 'fa-users', href: '/users', id: 'navUsers', permission: 'user:manage' },
    { text: 'Roles', icon: 'fa-user-shield', href: '/roles', id: 'navRoles', permission: 'role:manage' }
  ];

  function buildNav() {
    var container = document.querySelector('nav.navbar .container-fluid');
    if (!container || document.getElementById('navAuth')) return;

    container.appendChild(el('button', {
      className: 'navbar-toggler', type: 'button',
      'data-bs-toggle': 'collapse', 'data-bs-target': '#navCollapse',
      'aria-controls': 'navCollapse', 'aria-expanded': 'false', 'aria-label': 'Toggle navigation'
    }, [el('span', { className: 'navbar-toggler-icon' })]));

    var bar = el('div', { id: 'navAuth', className: 'ms-auto d-flex flex-wrap align-items-center gap-1' });
    NAV_ENTRIES.forEach(function (entry) {
      var link = el('a', { className: 'btn btn-sm btn-outline-light', href: entry.href },
        [icon(entry.icon, 'me-1'), entry.text]);
      if (entry.id) link.id = entry.id;
      if (entry.permission) link.classList.add('d-none');
      bar.appendChild(link);
    });
    var userName = el('span', { id: 'navUser' });
    var profile = el('button', { id: 'navProfile', type: 'button', className: 'btn btn-sm btn-outline-light' },
      [icon('fa-user-circle', 'me-1'), userName]);
    profile.addEventListener('click', openProfile);
    bar.appendChild(profile);

    container.appendChild(el('div', { id: 'navCollapse', className: 'collapse navbar-collapse' }, [bar]));

    apiFetch('/api/auth/me').then(function (answer) {
      var user = (answer && answer.user) || {};
      var name = user.username == null ? '' : String(user.username);
      userName.textContent = name;
      profile.title = name;
      var permissions = Array.isArray(user.permissions) ? user.permissions : [];
      NAV_ENTRIES.forEach(function (entry) {
        if (entry.permission && permissions.indexOf(entry.permission) !== -1) {
          document.getElementById(entry.id).classList.remove('d-none');
        }
      });
    }).catch(function () { /* the guarded buttons stay hidden */ });
  }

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
    if (document.getElementById('profileModal')) return;
    var saveButton = el('button', { className: 'btn btn-primary', type: 'button', text: 'Save' });
    saveButton.addEventListener('click', saveProfile);
    var pwdButton = el('button', { className: 'btn btn-primary', type: 'button', text: 'Change Password' });
    pwdButton.addEventListener('click', changePassword);
    var signOut = el('button', { className: 'btn btn-outline-danger me-auto', type: 'button' },
      [icon('fa-sign-out-alt', 'me-1'), 'Sign Out']);
    signOut.addEventListener('click', logout);

    var modal = el('div', { className: 'modal fade', id: 'profileModal', tabindex: '-1', 'aria-hidden': 'true' }, [
      el('div', { className: 'modal-dialog' }, [
        el('div', { className: 'modal-content' }, [
          el('div', { className: 'modal-header' }, [
            el('h5', { className: 'modal-title' }, [icon('fa-user-circle', 'me-2'), 'My Profile']),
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
    var line = document.getElementById('pfMsg');
    if (!line) return;
    line.textContent = text;
    line.className = 'alert ' + (ok ? 'alert-success' : 'alert-danger');
  }

  function showProfileTab(tab) {
    var password = tab === 'password';
    document.getElementById('pfPaneProfile').classList.toggle('d-none', password);
    document.getElementById('pfPanePassword').classList.toggle('d-none', !password);
    document.getElementById('pfTabProfile').classList.toggle('active', !password);
    document.getElementById('pfTabPassword').classList.toggle('active', password);
    document.getElementById('pfMsg').className = 'alert d-none';
    if (password) {
      ['pfOldPwd', 'pfNewPwd', 'pfNewPwd2'].forEach(function (id) { document.getElementById(id).value = ''; });
    }
  }

  function openProfile() {
    addProfileDialog();
    return apiFetch('/api/auth/profile').then(function (answer) {
      var name = answer && answer.display_name != null ? String(answer.display_name) : '';
      document.getElementById('pfDisplay').value = name;
      showProfileTab('profile');
      bootstrap.Modal.getOrCreateInstance(document.getElementById('profileModal')).show();
    }).catch(function (err) {
      alert(err.message);
    });
  }

  function saveProfile() {
    var body = { display_name: document.getElementById('pfDisplay').value };
    return apiFetch('/api/auth/profile', jsonInit('PUT', body)).then(function (answer) {
      showMessage((answer && answer.message) || 'Profile saved', true);
    }).catch(function (err) {
      showMessage(err.message, false);
    });
  }

  function changePassword() {
    var oldField = document.getElementById('pfOldPwd');
    var newField = document.getElementById('pfNewPwd');
    var confirmField = document.getElementById('pfNewPwd2');
    if (!oldField.value) return showMessage('Please enter your current password', false);
    if (!newField.value) return showMessage('Please enter a new password', false);
    if (newField.value !== confirmField.value) return showMessage('The two new passwords do not match', false);
    var body = { old_password: oldField.value, new_password: newField.value };
    return apiFetch('/api/auth/change-password', jsonInit('POST', body)).then(function (answer) {
      oldField.value = '';
      newField.value = '';
      confirmField.value = '';
      showMessage((answer && answer.message) || 'Password changed successfully', true);
    }).catch(function (err) {
      showMessage(err.message, false);
    });
  }

  // Small page helpers that every page script shares, so each keeps one copy.
  // The bytes are decoded here: the browser's text() reads a large answer several times slower.
  function readJson(response) {
    return response.arrayBuffer().then(function (bytes) {
      var text = new TextDecoder().decode(bytes);
      try { return text ? JSON.parse(text) || {} : {}; } catch (e) { return {}; }
    });
  }

  function cellText(value) {
    if (value === null || value === undefined) return '';
    return typeof value === 'object' ? JSON.stringify(value) : String(value);
  }

  // The server writes UTC without a zone; read it as UTC so the browser shows local time.
  function localTime(value) {
    if (!value) return '-';
    var iso = String(value).replace(' ', 'T');
    if (!/[zZ]$|[+-]\d\d:?\d\d$/.test(iso)) iso += 'Z';
    var date = new Date(iso);
    return isNaN(date.getTime()) ? String(value) : date.toLocaleString();
  }

  function iconButton(iconName, style, title, action) {
    var button = el('button', { type: 'button', className: 'btn btn-sm ' + style + ' me-1', title: title },
      [icon(iconName)]);
    button.addEventListener('click', action);
    return button;
  }

  function dataTable(columns, rows) {
    var head = el('tr', null, columns.map(function (c) { return el('th', { text: cellText(c) }); }));
    var body = el('tbody', null, rows.map(function (row) {
      return el('tr', null, columns.map(function (c) { return el('td', { text: cellText(row && row[c]) }); }));
    }));
    return el('div', { className: 'table-responsive', style: 'max-height: 60vh; overflow: auto;' }, [
      el('table', { className: 'table table-sm table-bordered mb-0' }, [el('thead', null, [head]), body])
    ]);
  }

  function showOverlay(text) {
    document.getElementById('overlayText').textContent = text;
    document.getElementById('previewOverlay').classList.remove('d-none');
  }

  function hideOverlay() {
    var overlay = document.getElementById('previewOverlay');
    if (overlay) overlay.classList.add('d-none');
  }

  // A closed dialog can leave the overlay or a backdrop behind when a request ends late
  // or another dialog was still fading out, so the cleanup runs again a little later.
  function removeLeftovers() {
    hideOverlay();
    if (document.querySelector('.modal.show')) return;
    document.querySelectorAll('.modal-backdrop').forEach(function (b) { b.remove(); });
    document.body.classList.remove('modal-open');
    document.body.style.overflow = '';
    document.body.style.paddingRight = '';
  }

  function afterDialogClosed() {
    removeLeftovers();
    setTimeout(removeLeftovers, 200);
    setTimeout(removeLeftovers, 500);
  }

  function initialValue(param, known) {
    var value = known[param.name];
    if (value === undefined || value === null) value = param['default'];
    return value === undefined || value === null ? '' : cellText(value);
  }

  // Resolves to { ok, status, data } with the answer parsed; rejects on a network failure.
  function request(url, init) {
    return wrappedFetch(url, init).then(function (response) {
      return readJson(response).then(function (answer) {
        return { ok: response.ok, status: response.status, data: answer };
      });
    });
  }

  function ensureOk(answer) {
    if (!answer.ok) throw new Error(answer.data.detail || 'Request failed (' + answer.status + ')');
    return answer.data;
  }

  // One labelled block per parameter; makeControl(param, initial) builds its field and
  // the field carries the parameter's name for collecting the values.
  function fillParamArea(area, params, known, makeControl) {
    area.textContent = '';
    params.forEach(function (param) {
      var control = makeControl(param, initialValue(param, known));
      control.dataset.paramName = cellText(param.name);
      area.appendChild(el('div', { className: 'mb-3' }, [
        el('label', { className: 'form-label fw-semibold', text: cellText(param.name) }), control
      ]));
    });
  }

  function paramType(param) {
    return param.type === undefined || param.type === null ? 'string' : String(param.type).toLowerCase();
  }

  function selectControl(param, value, firstText) {
    var control = el('select', { className: 'form-select param-input' }, [el('option', { value: '', text: firstText })]);
    (Array.isArray(param.options) ? param.options : []).map(cellText).forEach(function (o) {
      var option = el('option', { value: o, text: o });
      if (o === value) option.selected = true;
      control.appendChild(option);
    });
    return control;
  }

  function inputControl(param, value) {
    var numeric = ['month', 'year', 'integer', 'float'].indexOf(paramType(param)) !== -1;
    var control = el('input', {
      className: 'form-control param-input', type: numeric ? 'number' : 'text', placeholder: cellText(param.name)
    });
    control.value = value;
    return control;
  }

  // What the administration pages share: the permission guard that opens them, and the save
  // and delete of one record through its dialog. The server checks every request again; the
  // guard only spares a visitor without the permission an empty page.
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

  function start() {
    if (onLoginPage()) return;
    if (!getToken()) {
      window.location.href = '/login';
      return;
    }
    addProfileDialog();
    buildNav();
  }

  window.getToken = getToken;
  window.setToken = setToken;
  window.clearToken = clearToken;
  window.logout = logout;
  window.fetch = wrappedFetch;
  window.apiFetch = apiFetch;
  window.openProfile = openProfile;
  window.showProfileTab = showProfileTab;
  window.saveProfile = saveProfile;
  window.changePassword = changePassword;
  window.pageKit = {
    el: el, icon: icon, readJson: readJson, jsonInit: jsonInit, cellText: cellText, localTime: localTime,
    iconButton: iconButton, dataTable: dataTable, showOverlay: showOverlay, hideOverlay: hideOverlay,
    afterDialogClosed: afterDialogClosed, initialValue: initialValue, request: request, ensureOk: ensureOk,
    fillParamArea: fillParamArea, paramType: paramType, selectControl: selectControl, inputControl: inputControl
  };

  window.adminPages = { guardPage: guardPage, saveRecord: saveRecord, deleteRecord: deleteRecord };

  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', start);
  else start();
})();
