// Data-set page: lists, creates, edits and deletes data sets and previews their data
// and resolved SQL with parameter values remembered in the parameter cache.
(function () {
  'use strict';

  var kit = window.pageKit, byId = kit.byId, el = kit.el, text = kit.cellText, modal = kit.dialog;
  var request = kit.request, ensureOk = kit.ensureOk;

  var datasets = [];
  var sourceNames = {};
  var editingId = null;
  var previewId = null;
  var lastResult = null;
  var lastParams = null;
  var knownValues = {};
  var currentParams = [];
  var previewTimeoutSec = 120;
  var previewMaxRows = 100;
  var previewClosed = false;
  var running = null; // { controller, reason }
  // What creating, changing and deleting a data set needs.
  var MANAGE = 'dataset:manage';

  function loadSources() {
    return request('/api/datasources').then(ensureOk).then(function (answer) {
      var select = byId('dsSource');
      (Array.isArray(answer.data) ? answer.data : []).forEach(function (ds) {
        select.appendChild(el('option', { value: text(ds.id), text: text(ds.name) + ' (' + text(ds.db_type) + ')' }));
      });
    }).catch(kit.logError('Loading data sources failed:'));
  }

  function render() {
    var search = byId('searchInput').value.toLowerCase();
    var body = byId('dsTableBody');
    body.textContent = '';
    datasets.forEach(function (ds) {
      var source = sourceNames[ds.datasource_id];
      if (!kit.matchesSearch(search, [ds.name, source])) return;
      var actions = el('td', { className: 'text-nowrap' }, kit.namedFor(ds.name, [
        kit.iconButton('fa-edit', 'btn-outline-primary', 'Edit', function () { return editDataset(ds.id); }, MANAGE),
        kit.iconButton('fa-trash', 'btn-outline-danger', 'Delete', function () { return deleteDataset(ds.id); }, MANAGE),
        kit.iconButton('fa-eye', 'btn-outline-info', 'Preview', function () { return startPreview(ds.id); })
      ]));
      body.appendChild(el('tr', null, [
        el('td', { text: text(ds.id) }),
        el('td', null, [el('strong', { text: text(ds.name) })]),
        el('td', { text: source !== undefined ? text(source) : '#' + text(ds.datasource_id) }),
        actions
      ]));
    });
  }

  function loadList() {
    return request('/api/datasets').then(ensureOk).then(function (answer) {
      datasets = Array.isArray(answer.data) ? answer.data : [];
      return request('/api/datasources').then(ensureOk).then(function (sources) {
        sourceNames = {};
        (Array.isArray(sources.data) ? sources.data : []).forEach(function (s) { sourceNames[s.id] = s.name; });
      }).catch(function () { sourceNames = {}; });
    }).then(render).catch(kit.logError('Loading data sets failed:'));
  }

  // Preview saves the dialog first: a new data set is created by it, a stored one rewritten for
  // every report that reads it, so the button says so in both.
  function showPreviewLabel() {
    var button = byId('dialogPreviewBtn');
    button.textContent = '';
    button.appendChild(kit.icon('fa-eye', 'me-1'));
    button.appendChild(document.createTextNode('Save and Preview'));
    button.title = editingId === null ? 'Saves the new data set, then previews it' : 'Saves the changes, then previews the data set';
  }

  function resetDialog() {
    editingId = null;
    showPreviewLabel();
    byId('modalTitle').textContent = 'New Data Set';
    byId('dsName').value = '';
    byId('dsSource').value = '';
    byId('dsSql').value = '';
  }

  function editDataset(id) {
    return request('/api/datasets/' + encodeURIComponent(id)).then(ensureOk).then(function (answer) {
      var ds = answer.data || {};
      editingId = ds.id;
      showPreviewLabel();
      byId('modalTitle').textContent = 'Edit Data Set';
      byId('dsName').value = text(ds.name);
      byId('dsSource').value = text(ds.datasource_id);
      byId('dsSql').value = text(ds.query_sql);
      modal('dsModal').show();
    }).catch(kit.alertError());
  }

  function sendDataset(body) {
    return editingId !== null
      ? request('/api/datasets/' + encodeURIComponent(editingId), kit.jsonInit('PUT', body))
      : request('/api/datasets', kit.jsonInit('POST', body));
  }

  function saveDataset() {
    var source = byId('dsSource').value;
    var body = { datasource_id: parseInt(source, 10), name: byId('dsName').value, query_sql: byId('dsSql').value };
    if (!source || isNaN(body.datasource_id) || !body.name || !body.query_sql) {
      alert('Please fill in all required fields');
      return Promise.resolve();
    }
    return sendDataset(body).then(function (answer) {
      if (!answer.ok) return kit.alertRefusal('Save failed: ', answer);
      modal('dsModal').hide();
      return loadList();
    }).catch(kit.alertError('Save failed: '));
  }

  function deleteDataset(id) {
    if (!confirm('Delete this data set?')) return Promise.resolve();
    return request('/api/datasets/' + encodeURIComponent(id), { method: 'DELETE' })
      .catch(function () { /* the reloaded list shows what happened */ })
      .then(loadList);
  }

  function previewFromDialog() {
    var source = byId('dsSource').value;
    var name = byId('dsName').value.trim();
    var sql = byId('dsSql').value.trim();
    if (!source || !name || !sql) {
      alert('Please enter the name, data source and SQL first');
      return Promise.resolve();
    }
    var body = { datasource_id: parseInt(source, 10), name: name, query_sql: sql };
    return sendDataset(body).then(function (answer) {
      if (!answer.ok) return kit.alertRefusal('Save failed: ', answer);
      if (editingId === null) {
        editingId = answer.data.data && answer.data.data.id;
        showPreviewLabel();
        byId('modalTitle').textContent = 'Edit Data Set';
      }
      var id = editingId;
      return loadList().then(function () { return startPreview(id); });
    }, kit.alertError('Save failed: '));
  }

  function startPreview(id) {
    previewId = id;
    lastResult = null;
    lastParams = null;
    knownValues = {};
    currentParams = [];
    previewClosed = false;
    byId('previewContent').textContent = '';
    byId('previewSqlContent').textContent = '';
    var base = '/api/datasets/' + encodeURIComponent(id);
    var params = request(base + '/params').then(ensureOk);
    var cache = request('/api/param-cache/ds_' + encodeURIComponent(id)).then(ensureOk)
      .catch(function () { return null; });
    return Promise.all([params, cache]).then(function (answers) {
      currentParams = Array.isArray(answers[0].data) ? answers[0].data : [];
      if (answers[1] && answers[1].data && typeof answers[1].data === 'object') knownValues = answers[1].data;
      if (currentParams.length > 0) {
        buildParamDialog();
        modal('paramModal').show();
      } else {
        return runDataPreview({}, false);
      }
    }).catch(kit.alertError('Failed to load parameters: '));
  }

  function paramControl(param, value) {
    var type = kit.paramType(param);
    if (type === 'select' || type === 'listbox') return kit.selectControl(param, value, '-- Please select --');
    if (type === 'multiselect') {
      var ticked = value.split(',').map(function (p) { return p.trim(); });
      return kit.checksControl(param, currentParams.indexOf(param), ticked, 'form-check');
    }
    if (type === 'multilines') return kit.linesControl(value);
    return kit.inputControl(param, value);
  }

  function buildParamDialog() {
    kit.fillParamArea(byId('paramArea'), currentParams, knownValues, paramControl);
  }

  function collectValues() {
    var values = {};
    byId('paramArea').querySelectorAll('[data-param-name]').forEach(function (control) {
      if (control.classList.contains('param-multiselect')) {
        values[control.dataset.paramName] = kit.tickedValues(control).join(',');
      } else {
        values[control.dataset.paramName] = control.value;
      }
    });
    Object.assign(knownValues, values);
    return values;
  }

  function runFromParams(sqlOnly) {
    modal('paramModal').hide();
    var values = collectValues();
    lastParams = values;
    var filled = {};
    Object.keys(values).forEach(function (k) { if (values[k] !== '') filled[k] = values[k]; });
    var body = { template_id: 'ds_' + previewId, params: filled };
    return request('/api/param-cache', kit.jsonInit('POST', body)).catch(function () { /* cache is best effort */ })
      .then(function () {
        return sqlOnly ? runSqlPreview({ params: values }, false) : runDataPreview({ params: values }, false);
      });
  }

  function lastBody() {
    return lastParams ? { params: lastParams } : {};
  }

  function readLimits() {
    var setting = function (key) {
      return request('/api/settings/' + key).then(ensureOk).then(function (a) {
        return parseInt(a.data && a.data.value, 10);
      });
    };
    return Promise.all([setting('preview_timeout'), setting('preview_max_rows')]).then(function (values) {
      previewTimeoutSec = isNaN(values[0]) || values[0] === 0 ? 120 : values[0];
      previewMaxRows = isNaN(values[1]) ? 100 : values[1];
    }).catch(function () { /* the previous limits stay */ });
  }

  function begin() {
    var run = { controller: new AbortController(), reason: null };
    running = run;
    return run;
  }

  function finish(run) {
    if (running === run) running = null;
  }

  function abortRunning(reason) {
    if (!running) return;
    running.reason = reason;
    running.controller.abort();
  }

  function showPreviewDialog(tab, fromTab) {
    if (!fromTab) bootstrap.Tab.getOrCreateInstance(byId(tab)).show();
    if (!previewClosed && !byId('previewModal').classList.contains('show')) modal('previewModal').show();
  }

  function countsLine(data) {
    var received = Array.isArray(data.rows) ? data.rows.length : 0;
    var total = data.total_rows;
    var counts = received < total
      ? '(showing ' + received + ' of ' + total + ' rows)'
      : '(total ' + text(total) + ' rows)';
    return counts + ' | Type: ' + text(data.return_type);
  }

  function runDataPreview(body, fromTab) {
    previewClosed = false;
    lastResult = null;
    var area = byId('previewContent');
    area.textContent = 'Loading...';
    // Begun before the limits are read, so closing the dialog meanwhile cancels it too.
    var run = begin();
    return readLimits().then(function () {
      var payload = Object.assign({}, body, { max_rows: previewMaxRows });
      var seconds = previewTimeoutSec;
      var timer = setTimeout(function () { run.reason = 'timeout'; run.controller.abort(); }, seconds * 1000);
      var limit = previewMaxRows === 0 ? '(all rows)' : '(up to ' + previewMaxRows + ' rows)';
      kit.showOverlay('Querying data...' + limit + ' Timeout: ' + seconds + 's');
      var init = kit.jsonInit('POST', payload, run.controller.signal);
      return kit.exactRequest('/api/datasets/' + encodeURIComponent(previewId) + '/preview', init).then(function (answer) {
        kit.hideOverlay();
        if (!answer.ok) {
          area.textContent = '';
          var detail = text(answer.data.detail) || 'Unknown error';
          alert(detail.indexOf('timeout') !== -1 ? 'Query timeout: ' + detail : 'Preview failed: ' + detail);
          return;
        }
        var data = answer.data.data || {};
        lastResult = data;
        var columns = Array.isArray(data.columns) ? data.columns : [];
        var rows = Array.isArray(data.rows) ? data.rows : [];
        area.textContent = '';
        area.appendChild(el('div', { className: 'small text-muted mb-2', id: 'previewCounts', text: countsLine(data) }));
        area.appendChild(kit.dataTable(columns, rows));
        showPreviewDialog('tabDataBtn', fromTab);
      }, function (err) {
        kit.hideOverlay();
        if (run.reason === 'timeout') {
          area.textContent = '';
          alert('Query timed out (exceeded ' + seconds + ' seconds). Increase the timeout in Settings or optimize the SQL');
        } else if (run.reason !== 'user') {
          alert('Preview failed: ' + err.message);
        }
      }).then(function () {
        clearTimeout(timer);
        finish(run);
      });
    });
  }

  function runSqlPreview(body, fromTab) {
    var block = byId('previewSqlContent');
    block.textContent = '-- Loading... --';
    kit.showOverlay('Resolving SQL...');
    var run = begin();
    var init = kit.jsonInit('POST', body, run.controller.signal);
    return request('/api/datasets/' + encodeURIComponent(previewId) + '/preview_sql', init).then(function (answer) {
      kit.hideOverlay();
      if (!answer.ok) {
        block.textContent = '';
        alert('SQL preview failed: ' + (answer.data.detail || 'Unknown error'));
        return;
      }
      block.textContent = text(answer.data.data && answer.data.data.sql);
      showPreviewDialog('tabSqlBtn', fromTab);
    }, function (err) {
      kit.hideOverlay();
      if (run.reason !== 'user') alert('SQL preview failed: ' + err.message);
    }).then(function () { finish(run); });
  }

  function csvField(value) {
    if (value === null || value === undefined) return '';
    return '"' + text(value).replace(/"/g, '""') + '"';
  }

  function exportCsv() {
    if (!lastResult) return;
    var columns = Array.isArray(lastResult.columns) ? lastResult.columns : [];
    var rows = Array.isArray(lastResult.rows) ? lastResult.rows : [];
    var lines = [columns.map(csvField).join(',')];
    rows.forEach(function (row) {
      lines.push(columns.map(function (c) { return csvField(row ? row[c] : undefined); }).join(','));
    });
    kit.saveBytes(new Blob(['\ufeff' + lines.join('\n')], { type: 'text/csv;charset=utf-8' }), 'dataset_preview.csv');
  }

  function copyText(value) {
    if (window.isSecureContext && navigator.clipboard) {
      return navigator.clipboard.writeText(value).catch(function () { return copyBySelection(value); });
    }
    return copyBySelection(value);
  }

  function copyBySelection(value) {
    return new Promise(function (resolve, reject) {
      var area = el('textarea', { style: 'position: fixed; left: -9999px; top: 0;' });
      area.value = value;
      document.body.appendChild(area);
      area.select();
      var copied = false;
      try { copied = document.execCommand('copy'); } catch (e) { copied = false; }
      area.remove();
      if (copied) resolve(); else reject(new Error('copy refused'));
    });
  }

  function copySql() {
    var button = byId('copySqlBtn');
    return copyText(byId('previewSqlContent').textContent).then(function () {
      var before = Array.prototype.slice.call(button.childNodes);
      button.textContent = '';
      button.appendChild(kit.icon('fa-check', 'me-1'));
      button.appendChild(document.createTextNode('Copied'));
      button.disabled = true;
      setTimeout(function () {
        button.textContent = '';
        before.forEach(function (n) { button.appendChild(n); });
        button.disabled = false;
      }, 1500);
    }).catch(kit.logError('Copy failed:'));
  }

  kit.whenReady(function () {
    byId('searchInput').addEventListener('input', render);
    byId('newDsBtn').addEventListener('click', function () { resetDialog(); modal('dsModal').show(); });
    kit.needsPermission(byId('newDsBtn'), MANAGE);
    kit.sendingButton(byId('saveDsBtn'), saveDataset);
    kit.sendingButton(byId('dialogPreviewBtn'), previewFromDialog);
    kit.sendingButton(byId('runPreviewBtn'), function () { return runFromParams(false); });
    kit.sendingButton(byId('previewSqlBtn'), function () { return runFromParams(true); });
    byId('exportCsvBtn').addEventListener('click', exportCsv);
    byId('copySqlBtn').addEventListener('click', copySql);
    byId('overlayCancelBtn').addEventListener('click', function () { abortRunning('user'); kit.hideOverlay(); });
    byId('tabDataBtn').addEventListener('click', function () {
      if (!lastResult && previewId !== null && !running) runDataPreview(lastBody(), true);
    });
    byId('tabSqlBtn').addEventListener('click', function () {
      if (!byId('previewSqlContent').textContent && previewId !== null && !running) runSqlPreview(lastBody(), true);
    });
    byId('previewModal').addEventListener('hidden.bs.modal', function () {
      previewClosed = true;
      abortRunning('user');
      kit.hideOverlay();
    });
    loadSources();
    loadList();
  });
})();
