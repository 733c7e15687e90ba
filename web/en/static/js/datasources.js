// Data-source page: lists, creates, edits, deletes and tests connection settings.
(function () {
  'use strict';

  var BUILT_IN_TYPES = [
    { type: 'mysql', name: 'MySQL', default_port: 3306 },
    { type: 'mariadb', name: 'MariaDB', default_port: 3306 },
    { type: 'postgresql', name: 'PostgreSQL', default_port: 5432 },
    { type: 'sqlite', name: 'SQLite', default_port: 0 },
    { type: 'mssql', name: 'SQL Server', default_port: 1433 },
    { type: 'oracle', name: 'Oracle', default_port: 1521 },
    { type: 'duckdb', name: 'DuckDB', default_port: 0 }
  ];
  // What creating, changing, deleting and testing a data source needs.
  var MANAGE = 'datasource:manage';
  // Fields whose change makes a stored record's test say nothing about the dialog.
  var CONNECTION_FIELDS = ['dsType', 'dsHost', 'dsPort', 'dsUser', 'dsDatabase', 'dsFilePath'];

  var rows = [];
  var editingId = null;
  var editedConnection = null;
  var markTypesLoaded;
  var typesLoaded = new Promise(function (resolve) { markTypesLoaded = resolve; });

  var kit = window.pageKit, byId = kit.byId, request = kit.request, ensureOk = kit.ensureOk, jsonRequest = kit.jsonInit;

  function modal() { return kit.dialog('dsModal'); }
  function text(value) { return value === null || value === undefined ? '' : String(value); }
  function sourceUrl(id) { return '/api/datasources/' + encodeURIComponent(id); }

  function fillTypes(types) {
    var select = byId('dsType');
    select.textContent = '';
    types.forEach(function (entry) {
      var option = document.createElement('option');
      option.value = text(entry.type);
      option.textContent = text(entry.name) + ' (' + text(entry.type) + ')';
      option.dataset.defaultPort = text(entry.default_port);
      select.appendChild(option);
    });
  }

  function loadTypes() {
    fillTypes(BUILT_IN_TYPES);
    return request('/api/datasources/types').then(function (answer) {
      var types = answer.data.data;
      if (answer.ok && Array.isArray(types) && types.length > 0) fillTypes(types);
    }).catch(function () { /* the built-in list stays */ }).then(function () {
      // A late list keeps a port the user has typed meanwhile; the dialog sets defaults on open.
      applyType(true);
      markTypesLoaded();
    });
  }

  function applyType(keepPort) {
    var select = byId('dsType');
    var sqlite = select.value === 'sqlite';
    byId('hostGroup').classList.toggle('d-none', sqlite);
    byId('fileGroup').classList.toggle('d-none', !sqlite);
    if (!keepPort) {
      var option = select.options[select.selectedIndex];
      byId('dsPort').value = option ? option.dataset.defaultPort || '' : '';
    }
  }

  function cell(row, content) {
    var td = document.createElement('td');
    if (content instanceof Node) td.appendChild(content);
    else td.textContent = content;
    row.appendChild(td);
    return td;
  }

  function render() {
    var search = byId('searchInput').value.toLowerCase();
    var body = byId('dsTableBody');
    body.textContent = '';
    rows.filter(function (ds) {
      return kit.matchesSearch(search, [ds.name, ds.db_type, ds.host, ds.port, ds.database, ds.file_path, ds.description]);
    }).forEach(function (ds) {
      var tr = document.createElement('tr');
      cell(tr, text(ds.id));
      var name = document.createElement('strong');
      name.textContent = text(ds.name);
      cell(tr, name);
      var badge = document.createElement('span');
      badge.className = 'badge bg-primary';
      badge.textContent = text(ds.db_type);
      cell(tr, badge);
      cell(tr, ds.host ? text(ds.host) : '-');
      cell(tr, ds.port ? text(ds.port) : '-');
      cell(tr, text(ds.database) || text(ds.file_path) || '-');
      cell(tr, kit.localTime(ds.created_at));
      var actions = cell(tr, '');
      actions.className = 'text-nowrap';
      kit.namedFor(ds.name, [
        kit.iconButton('fa-edit', 'btn-outline-primary', 'Edit', function () { return editSource(ds.id); }, MANAGE),
        kit.iconButton('fa-trash', 'btn-outline-danger', 'Delete', function () { return deleteSource(ds.id); }, MANAGE),
        kit.iconButton('fa-plug', 'btn-outline-success', 'Test Connection', function () { return testRow(ds.id); }, MANAGE)
      ]).forEach(function (button) { actions.appendChild(button); });
      body.appendChild(tr);
    });
  }

  function loadList() {
    return request('/api/datasources').then(ensureOk).then(function (answer) {
      rows = Array.isArray(answer.data) ? answer.data : [];
      render();
    }).catch(kit.logError('Loading data sources failed:'));
  }

  function connectionSnapshot() {
    return CONNECTION_FIELDS.map(function (id) { return byId(id).value; }).join('\u0000');
  }

  function resetDialog() {
    editingId = null;
    editedConnection = null;
    byId('modalTitle').textContent = 'New Data Source';
    ['dsName', 'dsHost', 'dsPort', 'dsUser', 'dsPassword', 'dsDatabase', 'dsFilePath', 'dsDesc'].forEach(function (id) {
      byId(id).value = '';
    });
    byId('dsType').selectedIndex = 0;
    applyType(false);
  }

  function normaliseType(value) {
    var type = text(value).toLowerCase();
    return type === 'sqlserver' || type === 'sql server' ? 'mssql' : type;
  }

  function selectType(type) {
    var select = byId('dsType');
    var known = Array.prototype.some.call(select.options, function (o) { return o.value === type; });
    if (!known) {
      var option = document.createElement('option');
      option.value = type;
      option.textContent = type;
      select.appendChild(option);
    }
    select.value = type;
  }

  function editSource(id) {
    return typesLoaded.then(function () {
      return request(sourceUrl(id));
    }).then(ensureOk).then(function (answer) {
      var ds = answer.data || {};
      editingId = ds.id;
      byId('modalTitle').textContent = 'Edit Data Source';
      byId('dsName').value = text(ds.name);
      selectType(normaliseType(ds.db_type));
      byId('dsHost').value = text(ds.host);
      byId('dsPort').value = text(ds.port);
      byId('dsUser').value = text(ds.user);
      byId('dsPassword').value = '';
      byId('dsDatabase').value = text(ds.database);
      byId('dsFilePath').value = text(ds.file_path);
      byId('dsDesc').value = text(ds.description);
      applyType(true);
      editedConnection = connectionSnapshot();
      modal().show();
    }).catch(kit.alertError());
  }

  function connectionBody() {
    var port = parseInt(byId('dsPort').value, 10);
    return {
      db_type: byId('dsType').value,
      host: byId('dsHost').value,
      port: isNaN(port) ? 0 : port,
      database: byId('dsDatabase').value,
      user: byId('dsUser').value,
      password: byId('dsPassword').value,
      file_path: byId('dsFilePath').value
    };
  }

  function saveSource() {
    var body = Object.assign({ name: byId('dsName').value }, connectionBody(),
      { description: byId('dsDesc').value });
    if (!body.name) { alert('Please enter a name'); return Promise.resolve(); }
    var sent = editingId !== null
      ? request(sourceUrl(editingId), jsonRequest('PUT', body))
      : request('/api/datasources', jsonRequest('POST', body));
    return sent.then(function (answer) {
      if (!answer.ok) return kit.alertRefusal('Save failed: ', answer);
      modal().hide();
      return loadList();
    }).catch(kit.alertError('Save failed: '));
  }

  function deleteSource(id) {
    if (!confirm('Delete this data source?')) return Promise.resolve();
    return request(sourceUrl(id), { method: 'DELETE' }).then(ensureOk)
      .catch(kit.alertError('Failed to delete: '))
      .then(loadList);
  }

  // Resolves to whether the stored record's connection test succeeded.
  function testStored(id) {
    return request(sourceUrl(id) + '/test', { method: 'POST' }).then(function (answer) {
      return answer.ok && answer.data.success === true;
    });
  }

  function reportTest(ok) {
    alert(ok ? 'Connection successful' : 'Connection failed');
  }

  function testRow(id) {
    return testStored(id).then(reportTest, function () { reportTest(false); });
  }

  // The stored password can only be tested on the stored record, so an unchanged edit tests that.
  function testDialog() {
    if (editingId !== null && !byId('dsPassword').value && connectionSnapshot() === editedConnection) {
      return testRow(editingId);
    }
    var body = Object.assign({ name: 'test' }, connectionBody());
    return request('/api/datasources', jsonRequest('POST', body)).then(function (answer) {
      if (!answer.ok) { alert(answer.data.detail || 'Connection failed'); return; }
      var tempId = answer.data.data && answer.data.data.id;
      if (tempId === undefined || tempId === null) { reportTest(false); return; }
      var removeTemp = function () {
        return request(sourceUrl(tempId), { method: 'DELETE' })
          .catch(function () { /* nothing more can be done from here */ });
      };
      return testStored(tempId).then(function (ok) {
        return removeTemp().then(function () { reportTest(ok); });
      }, function () {
        return removeTemp().then(function () { reportTest(false); });
      });
    }).catch(function () { reportTest(false); });
  }

  kit.whenReady(function () {
    byId('dsType').addEventListener('change', function () { applyType(false); });
    byId('searchInput').addEventListener('input', render);
    byId('newDsBtn').addEventListener('click', function () { resetDialog(); modal().show(); });
    kit.needsPermission(byId('newDsBtn'), MANAGE);
    kit.sendingButton(byId('saveDsBtn'), saveSource);
    kit.sendingButton(byId('testDsBtn'), testDialog);
    loadTypes();
    loadList();
  });
})();
