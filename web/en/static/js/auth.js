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
      endIfRefused(response.status, requestUrl(input));
      return response;
    });
  }

  // A refused token ends the session, except on the sign-in request itself.
  function endIfRefused(status, url) {
    if (status !== 401 || url.indexOf('/api/auth/login') !== -1) return;
    clearToken();
    if (!onLoginPage()) window.location.href = '/login';
  }

  // An answer's text parsed; empty or unreadable text gives nothing. Also runs in the worker.
  function parsedText(text) {
    if (!text) return undefined;
    try { return JSON.parse(text); } catch (e) { return undefined; }
  }

  // The bytes are decoded here: the browser's text() reads a large answer several times slower.
  function readValue(response) {
    return response.arrayBuffer().then(function (bytes) { return parsedText(new TextDecoder().decode(bytes)); });
  }

  function refusal(value, status) {
    var detail = value && typeof value === 'object' ? value.detail : undefined;
    return new Error(detail ? String(detail) : 'Request failed (' + status + ')');
  }

  // Resolves to { ok, status, value } with the answer parsed; rejects on a network failure.
  function exchange(input, init) {
    return wrappedFetch(input, init).then(function (response) {
      return readValue(response).then(function (value) {
        return { ok: response.ok, status: response.status, value: value };
      });
    });
  }

  function apiFetch(input, init) {
    return exchange(input, init).then(function (answer) {
      if (!answer.ok) throw refusal(answer.value, answer.status);
      return answer.value;
    });
  }

  // The one request of the page scripts: resolves to { ok, status, data } with the answer
  // parsed ({} when there is none), rejects on a network failure.
  function request(url, init) {
    return exchange(url, init).then(function (answer) {
      return { ok: answer.ok, status: answer.status, data: answer.value || {} };
    });
  }

  function ensureOk(answer) {
    if (!answer.ok) throw refusal(answer.data, answer.status);
    return answer.data;
  }

  // The worker's side of requestOffThread; it uses nothing outside itself but parsedText.
  function offThreadWorker() {
    // The answer's value, given to `take` from the text before the cut as soon as the body holds
    // the cut's text, else from the whole text. A cut body is still read to its end, unkept, so
    // that the request completes as any other.
    var read = function (response, cut, take) {
      var decoder = new TextDecoder();
      var texts = [];
      var size = 0;
      var tail = '';
      var taken = false;
      var reader = response.body.getReader();
      var step = function (piece) {
        if (piece.done) {
          if (!taken) take(parsedText(texts.join('') + decoder.decode()));
          return;
        }
        if (taken) return reader.read().then(step);
        var text = decoder.decode(piece.value, { stream: true });
        var seen = tail + text;
        texts.push(text);
        size += text.length;
        for (var at = seen.indexOf(cut.at); cut.at && response.ok && at !== -1; at = seen.indexOf(cut.at, at + 1)) {
          var value = parsedText(texts.join('').slice(0, size - seen.length + at) + cut.close);
          if (value !== undefined) {
            taken = true;
            texts = [];
            take(value);
            break;
          }
        }
        tail = cut.at ? seen.slice(-cut.at.length) : '';
        return reader.read().then(step);
      };
      return reader.read().then(step);
    };
    onmessage = function (event) {
      var ask = event.data;
      var answer = function (message) {
        message.id = ask.id;
        postMessage(message);
      };
      fetch(ask.url, ask.init).then(function (response) {
        var take = function (value) { answer({ ok: response.ok, status: response.status, value: value }); };
        if (response.body) return read(response, ask.cut, take);
        return response.text().then(function (text) { take(parsedText(text)); });
      }).catch(function (err) { answer({ failure: String((err && err.message) || err) }); });
    };
  }

  // One worker for the page's off-thread requests, started with the first; null where none starts.
  var offThread = null;
  var offThreadAsks = {};
  var offThreadCount = 0;

  function offThreadStart() {
    if (offThread !== null) return offThread;
    var address = URL.createObjectURL(new Blob([parsedText + '\n(' + offThreadWorker + ')();'], { type: 'text/javascript' }));
    try {
      offThread = new Worker(address);
    } catch (err) {
      offThread = false;
      return offThread;
    }
    offThread.onmessage = function (event) {
      var done = offThreadAsks[event.data.id];
      delete offThreadAsks[event.data.id];
      if (done) done(event.data);
    };
    // A worker that cannot run fails the requests it holds; later ones go by the page.
    offThread.onerror = function (event) {
      event.preventDefault();
      offThread.terminate();
      offThread = false;
      var held = offThreadAsks;
      offThreadAsks = {};
      Object.keys(held).forEach(function (id) { held[id]({ failure: event.message || 'The answer could not be read' }); });
    };
    return offThread;
  }

  // As request, with the answer received and parsed by a worker, off the page's thread, for
  // answers of megabytes. The answer may be `cut`: where the body first holds the text `cut.at`
  // and the text before it followed by `cut.close` parses, that is the answer; the rest of the
  // body is not parsed. Where no worker runs, the same as request.
  function requestOffThread(url, init, cut) {
    var worker = offThreadStart();
    if (!worker) return request(url, init);
    var absolute = new URL(url, window.location.href).href;
    var token = getToken();
    var given = (init && init.headers) || {};
    var options = { method: (init && init.method) || 'GET', body: init && init.body,
      headers: token ? withToken(given, token) : given };
    var id = ++offThreadCount;
    return new Promise(function (resolve, reject) {
      offThreadAsks[id] = function (answer) {
        if (answer.failure !== undefined) return reject(new TypeError(answer.failure));
        endIfRefused(answer.status, absolute);
        resolve({ ok: answer.ok, status: answer.status, data: answer.value || {} });
      };
      worker.postMessage({ id: id, url: absolute, init: options, cut: cut || { at: '', close: '' } });
    });
  }

  // A JSON request's options; a given abort signal lets the page cancel it.
  function jsonInit(method, body, signal) {
    var init = { method: method, headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(body) };
    if (signal) init.signal = signal;
    return init;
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
    if (!container || byId('navAuth')) return;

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
          byId(entry.id).classList.remove('d-none');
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
    if (byId('profileModal')) return;
    var saveButton = el('button', { className: 'btn btn-primary', type: 'button', text: 'Save' });
    sendingButton(saveButton, saveProfile);
    var pwdButton = el('button', { className: 'btn btn-primary', type: 'button', text: 'Change Password' });
    sendingButton(pwdButton, changePassword);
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
    return apiFetch('/api/auth/profile').then(function (answer) {
      var name = answer && answer.display_name != null ? String(answer.display_name) : '';
      byId('pfDisplay').value = name;
      showProfileTab('profile');
      dialog('profileModal').show();
    }).catch(alertError());
  }

  function saveProfile() {
    var body = { display_name: byId('pfDisplay').value };
    return apiFetch('/api/auth/profile', jsonInit('PUT', body)).then(function (answer) {
      showMessage((answer && answer.message) || 'Profile saved', true);
    }).catch(function (err) {
      showMessage(err.message, false);
    });
  }

  function changePassword() {
    var oldField = byId('pfOldPwd');
    var newField = byId('pfNewPwd');
    var confirmField = byId('pfNewPwd2');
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
  function byId(id) { return document.getElementById(id); }

  function cellText(value) {
    if (value === null || value === undefined) return '';
    return typeof value === 'object' ? JSON.stringify(value) : String(value);
  }

  // The list pages' search: the lower-cased search text occurs in the fields joined by spaces.
  function matchesSearch(search, fields) {
    return !search || fields.map(cellText).join(' ').toLowerCase().indexOf(search) !== -1;
  }

  // Failures are shown in the browser's alert: a refused answer by the server's detail,
  // a rejected request by the error's message (alertError gives the handler for a catch).
  function alertRefusal(prefix, answer) {
    alert(prefix + (answer.data.detail || 'Unknown error'));
  }

  function alertError(prefix) {
    return function (err) { alert((prefix || '') + err.message); };
  }

  // A load whose failure leaves the page as it was only notes it in the console.
  function logError(label) {
    return function (err) { console.warn(label, err.message); };
  }

  // The server writes UTC without a zone; read it as UTC so the browser shows local time.
  function localTime(value) {
    if (!value) return '-';
    var iso = String(value).replace(' ', 'T');
    if (!/[zZ]$|[+-]\d\d:?\d\d$/.test(iso)) iso += 'Z';
    var date = new Date(iso);
    return isNaN(date.getTime()) ? String(value) : date.toLocaleString();
  }

  // A button that sends: from its click until the promise that `action` returns has settled
  // (until the answer of what the click sent has arrived) it is disabled, so that a double click
  // sends once. An action that sends nothing returns nothing and frees the button at once.
  // A disabled button drops the focus; its dialog holds it meanwhile, so that Escape still
  // closes the dialog, and hands it back.
  function sendingButton(button, action) {
    button.addEventListener('click', function (event) {
      if (button.disabled) return;
      var holder = document.activeElement === button ? button.closest('.modal') : null;
      button.disabled = true;
      if (holder) holder.focus();
      var release = function () {
        button.disabled = false;
        if (holder && document.activeElement === holder) button.focus();
      };
      var result;
      try {
        result = action(event);
      } catch (err) {
        release();
        throw err;
      }
      Promise.resolve(result).then(release, release);
    });
    return button;
  }

  // The row buttons of the lists; each one's action answers the promise of what it sends.
  function iconButton(iconName, style, title, action) {
    var button = el('button', { type: 'button', className: 'btn btn-sm ' + style + ' me-1', title: title },
      [icon(iconName)]);
    return sendingButton(button, action);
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

  function saveBytes(blob, name) {
    var link = el('a', { href: URL.createObjectURL(blob), download: name });
    document.body.appendChild(link);
    link.click();
    link.remove();
    setTimeout(function () { URL.revokeObjectURL(link.href); }, 10000);
  }

  function showOverlay(text) {
    byId('overlayText').textContent = text;
    byId('previewOverlay').classList.remove('d-none');
  }

  function hideOverlay() {
    var overlay = byId('previewOverlay');
    if (overlay) overlay.classList.add('d-none');
  }

  // Every dialog opens and closes through here. Bootstrap ignores a close while a dialog is
  // still opening, and an open while it is still closing (an open let through as its backdrop
  // fades leaves the dialog up without one). Such a call is kept and carried out once the dialog
  // has finished moving, so no dialog stays up behind the next one, no backdrop is left over and
  // a dialog asked for again right after it closed opens. Any later open or close of the dialog,
  // the visitor's included, replaces the kept call.
  var closeWanted = new WeakSet();
  var openWanted = new WeakSet();
  var closing = new WeakSet();

  function dialog(id) {
    var node = byId(id);
    return {
      show: function () {
        closeWanted.delete(node);
        if (closing.has(node)) {
          openWanted.add(node);
          return;
        }
        bootstrap.Modal.getOrCreateInstance(node).show();
      },
      hide: function () {
        openWanted.delete(node);
        closeWanted.add(node);
        bootstrap.Modal.getOrCreateInstance(node).hide();
      }
    };
  }

  function dialogOpening(event) {
    closeWanted.delete(event.target);
    openWanted.delete(event.target);
  }

  function dialogClosing(event) {
    closeWanted.delete(event.target);
    if (!event.defaultPrevented) closing.add(event.target);
  }

  function dialogShown(event) {
    if (!closeWanted.has(event.target)) return;
    closeWanted.delete(event.target);
    bootstrap.Modal.getOrCreateInstance(event.target).hide();
  }

  function dialogHidden(event) {
    closing.delete(event.target);
    if (!openWanted.has(event.target)) return;
    openWanted.delete(event.target);
    bootstrap.Modal.getOrCreateInstance(event.target).show();
  }

  document.addEventListener('show.bs.modal', dialogOpening);
  document.addEventListener('hide.bs.modal', dialogClosing);
  document.addEventListener('shown.bs.modal', dialogShown);
  document.addEventListener('hidden.bs.modal', dialogHidden);

  function initialValue(param, known) {
    var value = known[param.name];
    if (value === undefined || value === null) value = param['default'];
    return value === undefined || value === null ? '' : cellText(value);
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

  function linesControl(value) {
    var area = el('textarea', { className: 'form-control param-input', rows: '3' });
    area.value = value;
    return area;
  }

  // The boxes of a multi-choice parameter; `position` tells the parameter apart in the ids,
  // `ticked` lists the options shown ticked and `rowClass` styles each option's row.
  function checksControl(param, position, ticked, rowClass) {
    var box = el('div', { className: 'border rounded p-2 param-multiselect' });
    (Array.isArray(param.options) ? param.options.map(cellText) : []).forEach(function (o, i) {
      var boxId = 'param_' + position + '_' + i;
      var check = el('input', { className: 'form-check-input', type: 'checkbox', id: boxId, value: o });
      check.checked = ticked.indexOf(o) !== -1;
      box.appendChild(el('div', { className: rowClass }, [
        check, el('label', { className: 'form-check-label', for: boxId, text: o })
      ]));
    });
    return box;
  }

  function tickedValues(control) {
    var ticked = [];
    control.querySelectorAll('input[type=checkbox]').forEach(function (b) { if (b.checked) ticked.push(b.value); });
    return ticked;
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
    whenReady(check);
  }

  // POST to `base` for a new record (id null), else PUT to base/id; closes the dialog and
  // reloads on success, alerts the server's text otherwise.
  function saveRecord(base, id, body, modalId, reload) {
    var init = jsonInit(id === null ? 'POST' : 'PUT', body);
    return request(id === null ? base : base + '/' + id, init).then(ensureOk).then(function () {
      dialog(modalId).hide();
      return reload();
    }).catch(alertError());
  }

  function deleteRecord(base, id, question, reload) {
    if (!confirm(question)) return;
    return request(base + '/' + id, { method: 'DELETE' }).then(ensureOk)
      .catch(alertError())
      .then(reload);
  }

  function whenReady(action) {
    if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', action);
    else action();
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
    byId: byId, el: el, icon: icon, request: request, requestOffThread: requestOffThread,
    ensureOk: ensureOk, jsonInit: jsonInit,
    alertRefusal: alertRefusal, alertError: alertError, logError: logError, dialog: dialog, whenReady: whenReady,
    cellText: cellText, matchesSearch: matchesSearch, localTime: localTime, iconButton: iconButton,
    sendingButton: sendingButton,
    dataTable: dataTable, saveBytes: saveBytes, showOverlay: showOverlay, hideOverlay: hideOverlay,
    initialValue: initialValue, fillParamArea: fillParamArea, paramType: paramType,
    selectControl: selectControl, inputControl: inputControl, linesControl: linesControl,
    checksControl: checksControl, tickedValues: tickedValues
  };

  window.adminPages = { guardPage: guardPage, saveRecord: saveRecord, deleteRecord: deleteRecord };

  whenReady(start);
})();
