// Marker-alias page: keeps the aliases and previews what a marker yields on live data.
(function () {
  'use strict';

  var kit = window.pageKit, byId = kit.byId, el = kit.el, text = kit.cellText, modal = kit.dialog;
  var request = kit.request, ensureOk = kit.ensureOk;
  // What creating, changing and deleting an alias needs; previews need nothing.
  var MANAGE = 'template:manage';
  // The marker's dataset name as the server reads it: word characters only, so "%}" ends it; a
  // value marker ("{%= dataset.field %}") names its dataset after the "=".
  var DATASET_NAME = /\{%=?\s*([\p{L}\p{Nl}\p{M}\p{Nd}\p{Pc}\u200C\u200D]+)/u;

  var aliases = [];
  var editingName = null;
  var markerText = '';
  var knownValues = {};
  var currentParams = [];
  var running = null; // { controller, reason }

  function aliasUrl(name) { return '/api/aliases/' + encodeURIComponent(name); }

  function render() {
    var search = byId('searchInput').value.toLowerCase();
    var body = byId('aliasTableBody');
    body.textContent = '';
    var shown = aliases.filter(function (a) { return kit.matchesSearch(search, [a.name, a.marker]); });
    if (shown.length === 0) {
      body.appendChild(el('tr', null, [el('td', { colspan: '3', className: 'text-center text-muted', text: 'No aliases yet' })]));
      return;
    }
    shown.forEach(function (a) {
      body.appendChild(el('tr', null, [
        el('td', null, [el('code', { text: '&' + a.name + '&' })]),
        el('td', null, [el('code', { className: 'small', text: a.marker })]),
        el('td', { className: 'text-nowrap' }, kit.namedFor(a.name, [
          kit.iconButton('fa-eye', 'btn-outline-info', 'Preview Marker', function () { return startPreview(a.marker); }),
          kit.iconButton('fa-edit', 'btn-outline-primary', 'Edit', function () { return editAlias(a); }, MANAGE),
          kit.iconButton('fa-trash', 'btn-outline-danger', 'Delete', function () { return deleteAlias(a.name); }, MANAGE)
        ]))
      ]));
    });
  }

  function loadList() {
    return request('/api/aliases').then(ensureOk).then(function (answer) {
      var map = answer.data && typeof answer.data === 'object' ? answer.data : {};
      aliases = Object.keys(map).map(function (name) { return { name: name, marker: text(map[name]) }; });
      render();
    }).catch(kit.logError('Loading aliases failed:'));
  }

  function openDialog(name, marker) {
    editingName = name;
    byId('modalTitle').textContent = name === null ? 'New Alias' : 'Edit Alias';
    byId('aliasName').value = name === null ? '' : name;
    byId('aliasTarget').value = marker;
    modal('aliasModal').show();
  }

  function editAlias(alias) { openDialog(alias.name, alias.marker); }

  function createAlias(name, expansion) {
    return request('/api/aliases', kit.jsonInit('POST', { name: name, expansion: expansion })).then(function (answer) {
      if (!answer.ok) alert('Failed to create: ' + text(answer.data.detail));
      return answer.ok;
    });
  }

  // A rename creates the new name before removing the old one, so a refusal loses nothing.
  function saveAlias() {
    var name = byId('aliasName').value.trim();
    var expansion = byId('aliasTarget').value.trim();
    if (!name || !expansion) { alert('Please fill in all fields'); return Promise.resolve(); }
    var done;
    if (editingName !== null && editingName === name) {
      done = request(aliasUrl(name), kit.jsonInit('PUT', { expansion: expansion })).then(function () { return true; });
    } else {
      var oldName = editingName;
      done = createAlias(name, expansion).then(function (created) {
        if (!created || oldName === null) return created;
        return request(aliasUrl(oldName), { method: 'DELETE' }).then(function (answer) {
          if (!answer.ok) alert('Failed to delete: ' + text(answer.data.detail));
          return true;
        });
      });
    }
    return done.then(function (close) {
      if (!close) return;
      modal('aliasModal').hide();
      return loadList();
    }).catch(kit.alertError());
  }

  function deleteAlias(name) {
    if (!confirm('Delete alias &' + name + '&?')) return Promise.resolve();
    return request(aliasUrl(name), { method: 'DELETE' })
      .catch(function () { /* the reloaded list shows what happened */ })
      .then(loadList);
  }

  function findParameters(marker) {
    return request('/api/aliases/expand', kit.jsonInit('POST', { text: marker })).then(ensureOk).then(function (answer) {
      var expanded = (answer.data ? text(answer.data) : marker).trim();
      // Bare text is one marker's body, as the server reads it for the preview.
      if (expanded.indexOf('{%') !== 0) expanded = '{%' + expanded + '%}';
      var match = DATASET_NAME.exec(expanded);
      if (!match) return null;
      return request('/api/datasets').then(ensureOk).then(function (list) {
        var found = (Array.isArray(list.data) ? list.data : []).filter(function (d) { return d.name === match[1]; })[0];
        if (!found) return null;
        return request('/api/datasets/' + encodeURIComponent(found.id) + '/params').then(ensureOk).then(function (p) {
          currentParams = Array.isArray(p.data) ? p.data : [];
          return request('/api/param-cache/ds_' + encodeURIComponent(found.id)).then(ensureOk).then(function (c) {
            if (c.data && typeof c.data === 'object') knownValues = c.data;
          }, function () { /* no cache */ });
        });
      });
    }).catch(kit.logError('Looking up the marker\'s parameters failed:'));
  }

  function startPreview(marker) {
    markerText = marker;
    knownValues = {};
    currentParams = [];
    return findParameters(marker).then(function () {
      if (currentParams.length > 0) {
        buildParamDialog();
        modal('paramModal').show();
      } else {
        return runPreview({});
      }
    });
  }

  function paramControl(param, value) {
    var type = kit.paramType(param);
    return type === 'select' || type === 'listbox'
      ? kit.selectControl(param, value, '-- Select --')
      : kit.inputControl(param, value);
  }

  function buildParamDialog() {
    kit.fillParamArea(byId('paramArea'), currentParams, knownValues, paramControl);
  }

  function runFromParams() {
    modal('paramModal').hide();
    var values = {};
    byId('paramArea').querySelectorAll('[data-param-name]').forEach(function (c) { values[c.dataset.paramName] = c.value; });
    Object.assign(knownValues, values);
    return runPreview(knownValues);
  }

  function showResult(data) {
    var content = byId('previewContent');
    var rows = Array.isArray(data.rows) ? data.rows : [];
    if (data.type === 'empty' || (data.type === 'table' && rows.length === 0)) {
      content.appendChild(el('p', { className: 'text-muted mb-0', text: 'No data' }));
    } else if (data.type === 'single') {
      var value = text(data.value);
      content.appendChild(el('div', { className: 'p-3 bg-light rounded border' }, [
        el('h3', { className: 'h4 mb-0', text: value === '' ? '(empty)' : value })
      ]));
    } else if (data.type === 'table') {
      content.appendChild(el('p', { className: 'small text-muted', text: 'Total ' + text(data.total_rows) + ' rows' }));
      content.appendChild(kit.dataTable(Array.isArray(data.columns) ? data.columns : [], rows));
    } else {
      content.appendChild(el('pre', { className: 'bg-light border rounded p-2', text: JSON.stringify(data, null, 2) }));
    }
  }

  function runPreview(params) {
    var content = byId('previewContent');
    content.textContent = '';
    kit.showOverlay('Resolving markers...');
    var run = { controller: new AbortController(), reason: null };
    running = run;
    var init = kit.jsonInit('POST', { marker_text: markerText, params: params }, run.controller.signal);
    return kit.exactRequest('/api/aliases/preview', init).then(function (answer) {
      kit.hideOverlay();
      if (!answer.ok) return kit.alertRefusal('Preview failed: ', answer);
      byId('previewTitle').textContent = 'Marker Preview - ' + markerText;
      showResult(answer.data.data && typeof answer.data.data === 'object' ? answer.data.data : {});
      if (!byId('previewModal').classList.contains('show')) modal('previewModal').show();
    }, function (err) {
      kit.hideOverlay();
      if (run.reason !== 'user') alert('Preview failed: ' + err.message);
    }).then(function () { if (running === run) running = null; });
  }

  function abortRunning() {
    if (!running) return;
    running.reason = 'user';
    running.controller.abort();
  }

  kit.whenReady(function () {
    byId('searchInput').addEventListener('input', render);
    byId('newAliasBtn').addEventListener('click', function () { openDialog(null, ''); });
    kit.needsPermission(byId('newAliasBtn'), MANAGE);
    kit.sendingButton(byId('saveAliasBtn'), saveAlias);
    kit.sendingButton(byId('dialogPreviewBtn'), function () {
      var marker = byId('aliasTarget').value.trim();
      if (!marker) { alert('Please enter a marker first'); return; }
      return startPreview(marker);
    });
    kit.sendingButton(byId('runPreviewBtn'), runFromParams);
    byId('overlayCancelBtn').addEventListener('click', function () { abortRunning(); kit.hideOverlay(); });
    byId('previewModal').addEventListener('hidden.bs.modal', function () {
      abortRunning();
      kit.hideOverlay();
    });
    loadList();
  });
})();
