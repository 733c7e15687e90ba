// Reports page: lists templates by group, uploads, replaces, edits, downloads and deletes them,
// manages the report groups, runs a report with checked parameters and shows its output.
(function () {
  'use strict';

  var kit = window.pageKit, byId = kit.byId, el = kit.el, text = kit.cellText, modal = kit.dialog;
  var request = kit.request, ensureOk = kit.ensureOk, failure = kit.alertRefusal, saveBytes = kit.saveBytes;

  var groups = [];
  var templates = [];
  var icons = [];
  var replacing = null;
  var editing = null;
  var runTemplate = null;
  var runParams = [];
  // The run under way, until its answer arrives or its dialog is closed; a closed dialog's run
  // is left to finish on the server and its answer is dropped.
  var running = null;
  var viewerUrl = '';
  var viewerFile = '';
  var viewerWarnings = [];
  var excelView = null;
  // Reads the rest of a sheet the viewer shows only its first rows of, at the first scroll.
  var readRest = null;

  // What changing the templates and the groups needs, and what a run needs.
  var MANAGE = 'template:manage';
  var RUN = 'report:run';

  var EXPANSIONS = { none: 'None', v: 'Vertical', h: 'Horizontal', vfill: 'Vertical Fill', hfill: 'Horizontal Fill' };
  var MAX_SPREAD = 12;

  // ---- groups -------------------------------------------------------------------------------

  function fillSelect(select, firstText) {
    var chosen = select.value;
    select.textContent = '';
    select.appendChild(el('option', { value: '0', text: firstText }));
    groups.forEach(function (g) { select.appendChild(el('option', { value: text(g.id), text: text(g.name) })); });
    select.value = chosen;
    if (select.value !== chosen) select.value = '0';
  }

  function fillGroupSelects() {
    fillSelect(byId('groupFilter'), 'All Groups');
    fillSelect(byId('tplGroup'), 'Ungrouped');
    fillSelect(byId('editGroup'), 'Ungrouped');
  }

  function loadGroups() {
    return request('/api/report_groups?include_empty=1').then(ensureOk).then(function (answer) {
      groups = Array.isArray(answer) ? answer : [];
      fillGroupSelects();
    }).catch(kit.logError('Loading groups failed:'));
  }

  function groupName(id) {
    for (var i = 0; i < groups.length; i++) if (groups[i].id === id) return text(groups[i].name);
    return null;
  }

  function drawGroupList() {
    var list = byId('groupListDrag');
    list.textContent = '';
    byId('groupEmpty').classList.toggle('d-none', groups.length > 0);
    groups.forEach(function (g) {
      var remove = el('button', { type: 'button', className: 'btn btn-sm btn-outline-danger', title: 'Delete' },
        [kit.icon('fa-trash')]);
      kit.sendingButton(remove, function () { return deleteGroup(g.id); });
      kit.needsPermission(remove, MANAGE);
      kit.namedFor(g.name, [remove]);
      var item = el('div', { className: 'group-drag-item', draggable: 'true' }, [
        el('span', { className: 'group-drag-handle' }, [kit.icon('fa-grip-vertical')]),
        el('span', { className: 'group-drag-name', text: text(g.name) }),
        remove
      ]);
      item.dataset.groupId = text(g.id);
      list.appendChild(item);
    });
  }

  var dragged = null;

  function setUpDragging() {
    var list = byId('groupListDrag');
    list.addEventListener('dragstart', function (event) {
      dragged = event.target.closest('.group-drag-item');
      if (!dragged) return;
      dragged.classList.add('dragging');
      event.dataTransfer.effectAllowed = 'move';
      event.dataTransfer.setData('text/plain', dragged.dataset.groupId);
    });
    list.addEventListener('dragend', function () {
      if (dragged) dragged.classList.remove('dragging');
      list.querySelectorAll('.drag-over').forEach(function (n) { n.classList.remove('drag-over'); });
      dragged = null;
    });
    list.addEventListener('dragover', function (event) {
      var target = event.target.closest('.group-drag-item');
      if (!dragged || !target || target === dragged) return;
      event.preventDefault();
      list.querySelectorAll('.drag-over').forEach(function (n) { if (n !== target) n.classList.remove('drag-over'); });
      target.classList.add('drag-over');
    });
    list.addEventListener('dragleave', function (event) {
      var target = event.target.closest('.group-drag-item');
      if (target && !target.contains(event.relatedTarget)) target.classList.remove('drag-over');
    });
    list.addEventListener('drop', function (event) {
      var target = event.target.closest('.group-drag-item');
      if (!dragged || !target || target === dragged) return;
      event.preventDefault();
      target.classList.remove('drag-over');
      var items = Array.prototype.slice.call(list.children);
      var fromAbove = items.indexOf(dragged) < items.indexOf(target);
      list.insertBefore(dragged, fromAbove ? target.nextSibling : target);
      sendOrder();
    });
  }

  function sendOrder() {
    var ids = Array.prototype.map.call(byId('groupListDrag').children, function (n) {
      return parseInt(n.dataset.groupId, 10);
    });
    var position = {};
    ids.forEach(function (id, i) { position[id] = i; });
    groups.sort(function (a, b) { return position[a.id] - position[b.id]; });
    fillGroupSelects();
    return request('/api/report_groups/reorder', kit.jsonInit('PUT', { ids: ids })).then(ensureOk)
      .catch(kit.alertError());
  }

  function openGroupManager() {
    return loadGroups().then(function () {
      drawGroupList();
      modal('groupModal').show();
    });
  }

  function addGroup() {
    var field = byId('newGroupName');
    var name = field.value.trim();
    if (!name) {
      alert('Please enter a group name');
      return Promise.resolve();
    }
    return request('/api/report_groups', kit.jsonInit('POST', { name: name, sort_order: 0 })).then(ensureOk)
      .then(function () { field.value = ''; })
      .catch(kit.alertError())
      .then(loadGroups).then(drawGroupList);
  }

  function deleteGroup(id) {
    if (!confirm('Delete this group?')) return Promise.resolve();
    return request('/api/report_groups/' + encodeURIComponent(id), { method: 'DELETE' }).then(ensureOk)
      .catch(kit.alertError())
      .then(loadGroups).then(function () { drawGroupList(); render(); });
  }

  // ---- icons --------------------------------------------------------------------------------

  // With no icon to choose from, the picker is not offered.
  function loadIcons() {
    return request('/api/icons').then(ensureOk).then(function (answer) {
      icons = Array.isArray(answer) ? answer : [];
    }).catch(function () { icons = []; }).then(function () {
      var button = byId('chooseIconBtn');
      button.disabled = icons.length === 0;
      button.title = icons.length === 0 ? 'No icons available' : '';
    });
  }

  function iconAddress(token) {
    token = text(token);
    if (!token) return '';
    return token.indexOf('ic:') === 0 ? '/static/icons/' + token.slice(3) + '.svg' : token;
  }

  function showIconPreview() {
    var box = byId('editIconPreview');
    var address = iconAddress(byId('editAppIcon').value);
    box.textContent = '';
    box.appendChild(address ? el('img', { src: address, alt: '' }) : kit.icon('fa-image', 'text-secondary'));
  }

  function setIconToken(token) {
    byId('editAppIcon').value = token;
    showIconPreview();
  }

  function drawIconGrid() {
    var grid = byId('iconGrid');
    var search = byId('iconSearch').value.toLowerCase();
    var current = byId('editAppIcon').value;
    grid.textContent = '';
    var shown = icons.filter(function (i) { return text(i.name).toLowerCase().indexOf(search) !== -1; });
    if (shown.length === 0) {
      grid.appendChild(el('div', { className: 'text-muted', style: 'grid-column: 1 / -1;', text: 'No icons available' }));
      return;
    }
    shown.forEach(function (i) {
      var name = text(i.name);
      var cell = el('div', { className: 'icon-cell' + (current === 'ic:' + name ? ' active' : ''), title: name },
        [el('img', { src: text(i.url), alt: name, loading: 'lazy' })]);
      cell.dataset.icon = name;
      cell.addEventListener('click', function () {
        setIconToken('ic:' + name);
        modal('iconModal').hide();
      });
      grid.appendChild(cell);
    });
  }

  function openIconPicker() {
    if (icons.length === 0) return;
    byId('iconSearch').value = '';
    drawIconGrid();
    modal('iconModal').show();
  }

  function uploadIcon() {
    var chooser = byId('iconFile');
    if (!chooser.files.length) return Promise.resolve();
    var form = new FormData();
    form.append('file', chooser.files[0]);
    return request('/api/icons/upload', { method: 'POST', body: form }).then(function (answer) {
      if (answer.data.success === true) {
        setIconToken(text(answer.data.url));
        // An uploaded drawing joins the icons to choose from.
        return loadIcons();
      }
      alert('Upload failed: ' + text(answer.data.detail));
    }).catch(kit.alertError('Upload failed: '))
      .then(function () { chooser.value = ''; });
  }

  // ---- the list -----------------------------------------------------------------------------

  function muted(value) { return el('span', { className: 'text-muted', text: value }); }

  function render() {
    var filter = parseInt(byId('groupFilter').value, 10) || 0;
    var search = byId('searchInput').value.toLowerCase();
    var body = byId('tplTableBody');
    body.textContent = '';
    templates.forEach(function (t) {
      if (filter !== 0 && t.group_id !== filter) return;
      if (!kit.matchesSearch(search, [t.name, t.app_name, t.file_name, t.description])) return;
      var link = el('a', { className: 'tpl-name-link fw-bold', role: 'button', tabindex: '0', text: text(t.name) });
      kit.sendingButton(link, function () { return openRun(t); });
      kit.needsPermission(link, RUN);
      // A link without an address is pressed from the keyboard as the button it stands for:
      // Enter as it goes down, Space as it comes up, so that no key's release lands in the dialog.
      link.addEventListener('keydown', function (event) {
        if (event.key !== 'Enter' && event.key !== ' ') return;
        event.preventDefault();
        if (event.key === 'Enter') link.click();
      });
      link.addEventListener('keyup', function (event) {
        if (event.key === ' ') link.click();
      });
      var address = iconAddress(t.app_icon);
      var group = groupName(t.group_id);
      var actions = el('td', { className: 'text-nowrap' }, kit.namedFor(t.name, [
        kit.iconButton('fa-play', 'btn-outline-success', 'Run', function () { return openRun(t); }, RUN),
        kit.iconButton('fa-download', 'btn-outline-primary', 'Download Template', function () { return downloadTemplate(t); }),
        kit.iconButton('fa-file-import', 'btn-outline-warning', 'Replace Template File', function () { return openReplace(t); }, MANAGE),
        kit.iconButton('fa-tag', 'btn-outline-info', 'Markers', function () { return showMarkers(t); }),
        kit.iconButton('fa-edit', 'btn-outline-secondary', 'Edit', function () { return openEdit(t); }, MANAGE),
        kit.iconButton('fa-trash', 'btn-outline-danger', 'Delete', function () { return deleteTemplate(t); }, MANAGE)
      ]));
      var row = el('tr', null, [
        el('td', { text: text(t.id) }),
        el('td', null, [link]),
        el('td', null, [t.app_name ? document.createTextNode(text(t.app_name)) : muted('-')]),
        el('td', null, [address ? el('img', { className: 'list-icon', src: address, alt: '' }) : muted('-')]),
        el('td', null, [group !== null ? el('span', { className: 'badge bg-secondary', text: group }) : document.createTextNode('-')]),
        el('td', { text: text(t.file_name) }),
        el('td', { text: text(t.description) || '-' }),
        el('td', { text: kit.localTime(t.created_at) }),
        actions
      ]);
      row.dataset.templateId = text(t.id);
      body.appendChild(row);
    });
  }

  function askList() {
    return request('/api/templates').then(ensureOk).then(function (answer) {
      templates = Array.isArray(answer.data) ? answer.data : [];
    }).catch(kit.logError('Loading templates failed:'));
  }

  function loadList() {
    return askList().then(render);
  }

  // ---- upload, replace, edit, markers, delete, download ------------------------------------

  function upload() {
    var name = byId('tplName').value;
    var file = byId('tplFile').files[0];
    if (!name || !file) {
      alert('Enter a name and choose a file');
      return Promise.resolve();
    }
    var form = new FormData();
    form.append('name', name);
    form.append('description', byId('tplDesc').value);
    form.append('group_id', byId('tplGroup').value);
    form.append('file', file);
    return request('/api/templates/upload', { method: 'POST', body: form }).then(function (answer) {
      if (!answer.ok) return failure('Upload failed: ', answer);
      modal('uploadModal').hide();
      byId('tplName').value = '';
      byId('tplFile').value = '';
      byId('tplDesc').value = '';
      return loadList();
    }).catch(kit.alertError('Upload failed: '));
  }

  function openReplace(t) {
    replacing = t;
    byId('replaceName').textContent = text(t.name);
    byId('replaceCurrent').textContent = text(t.file_name) || '-';
    byId('replaceFile').value = '';
    modal('replaceModal').show();
  }

  function replace() {
    var file = byId('replaceFile').files[0];
    if (!file) {
      alert('Please select a new file');
      return Promise.resolve();
    }
    var form = new FormData();
    form.append('file', file);
    return request('/api/templates/' + encodeURIComponent(replacing.id) + '/replace', { method: 'POST', body: form })
      .then(function (answer) {
        if (!answer.ok) return failure('Replace failed: ', answer);
        modal('replaceModal').hide();
        return loadList();
      }).catch(kit.alertError('Replace failed: '));
  }

  function openEdit(t) {
    editing = t;
    byId('editName').value = text(t.name);
    byId('editGroup').value = text(t.group_id || 0);
    if (byId('editGroup').value === '') byId('editGroup').value = '0';
    byId('editDesc').value = text(t.description);
    byId('editAppName').value = text(t.app_name);
    setIconToken(text(t.app_icon));
    modal('editModal').show();
  }

  function saveEdit() {
    var name = byId('editName').value;
    if (!name) {
      alert('Please enter a name');
      return Promise.resolve();
    }
    var body = {
      name: name,
      group_id: parseInt(byId('editGroup').value, 10) || 0,
      description: byId('editDesc').value,
      app_name: byId('editAppName').value,
      app_icon: byId('editAppIcon').value
    };
    return request('/api/templates/' + encodeURIComponent(editing.id), kit.jsonInit('PUT', body)).then(ensureOk)
      .then(function () { modal('editModal').hide(); })
      .catch(kit.alertError())
      .then(loadList);
  }

  // A Word marker's place is stored as the escaped start of its table cell or paragraph element;
  // it is named by the element, with the stored text as the tooltip.
  var WORD_PLACES = [[/^(&lt;|<)w:tc(&gt;|>|\s)/, 'Table cell'], [/^(&lt;|<)w:p(&gt;|>|\s)/, 'Paragraph']];

  function markerPlace(ref) {
    for (var i = 0; i < WORD_PLACES.length; i++) {
      if (WORD_PLACES[i][0].test(ref)) return el('td', { text: WORD_PLACES[i][1], title: ref });
    }
    return el('td', { text: ref });
  }

  function showMarkers(t) {
    return request('/api/templates/' + encodeURIComponent(t.id)).then(ensureOk).then(function (answer) {
      var raw = answer.data && answer.data.markers_json;
      var markers = JSON.parse(raw === undefined || raw === null ? '[]' : raw);
      var area = byId('markersBody');
      area.textContent = '';
      if (!Array.isArray(markers) || markers.length === 0) {
        area.appendChild(el('p', { className: 'text-muted mb-0', text: 'No markers detected' }));
      } else {
        var rows = markers.map(function (m) {
          var kind = text(m.expand_type);
          return el('tr', null, [
            markerPlace(text(m.cell_ref)),
            el('td', null, [el('code', { text: text(m.dataset_name) })]),
            el('td', { text: Object.prototype.hasOwnProperty.call(EXPANSIONS, kind) ? EXPANSIONS[kind] : kind })
          ]);
        });
        area.appendChild(el('table', { className: 'table table-sm table-bordered mb-0 markers-table' }, [
          el('thead', null, [el('tr', null, [el('th', { text: 'Cell' }), el('th', { text: 'Data Set' }), el('th', { text: 'Expansion' })])]),
          el('tbody', null, rows)
        ]));
      }
      modal('markersModal').show();
    }).catch(kit.alertError());
  }

  function deleteTemplate(t) {
    if (!confirm('Delete this template?')) return Promise.resolve();
    return request('/api/templates/' + encodeURIComponent(t.id), { method: 'DELETE' })
      .catch(function () { /* the reloaded list shows what happened */ })
      .then(loadList);
  }

  function downloadTemplate(t) {
    return request('/api/templates/' + encodeURIComponent(t.id) + '/download', undefined, 'blob').then(function (answer) {
      if (!answer.ok) {
        alert('Download failed');
        return;
      }
      saveBytes(answer.data, text(t.file_name) || 'template');
    }).catch(kit.alertError('Download failed: '));
  }

  // ---- the run dialog -----------------------------------------------------------------------

  function paramControl(param, value) {
    var type = kit.paramType(param);
    if (type === 'select' || type === 'listbox') return kit.selectControl(param, value, '-- Please select --');
    if (type === 'multiselect') {
      // The remembered choice comes as the default, its options joined by ",".
      var ticked = value.split(',').map(function (p) { return p.trim(); });
      return kit.checksControl(param, runParams.indexOf(param), ticked, 'form-check form-check-inline');
    }
    if (type === 'multilines') return kit.linesControl(value);
    return kit.inputControl(param, value);
  }

  function showGenerating(area) {
    area.textContent = '';
    area.appendChild(el('div', { className: 'text-center py-4' }, [
      el('div', { className: 'spinner-border text-primary mb-2', role: 'status' }),
      el('div', { text: 'Generating...' })
    ]));
  }

  function openRun(t) {
    runTemplate = t;
    runParams = [];
    var area = byId('paramArea');
    area.textContent = '';
    byId('runTitle').textContent = 'Generate Report - ' + text(t.name);
    var ok = byId('btnRun');
    ok.disabled = false;
    ok.removeAttribute('title');
    return request('/api/templates/' + encodeURIComponent(t.id) + '/params').then(ensureOk).then(function (answer) {
      runParams = Array.isArray(answer.data) ? answer.data : [];
      if (runParams.length === 0) {
        showGenerating(area);
        byId('btnRun').classList.add('d-none');
        // The run starts at the click: its request leaves first, the dialog opens beside it.
        var run = runReport();
        modal('runModal').show();
        return run;
      }
      byId('btnRun').classList.remove('d-none');
      kit.fillParamArea(area, runParams, {}, paramControl);
      modal('runModal').show();
    }).catch(function (err) {
      // Without its parameters the report cannot run (most often its file is gone): the message
      // names the template and its file, and OK stays disabled.
      var file = text(t.file_name);
      area.textContent = '';
      area.appendChild(el('div', { className: 'alert alert-danger mb-0', id: 'paramFailure',
        text: 'Failed to load parameters of "' + text(t.name) + '"' + (file ? ' (template file ' + file + ')' : '')
          + ': ' + err.message }));
      ok.classList.remove('d-none');
      ok.disabled = true;
      ok.title = 'The report cannot run without its parameters';
      modal('runModal').show();
    });
  }

  // Enter in a parameter field runs the report as OK does; a text area keeps its new lines.
  function runOnEnter(event) {
    if (event.key !== 'Enter' || event.isComposing || event.target.tagName !== 'INPUT') return;
    event.preventDefault();
    var ok = byId('btnRun');
    if (!ok.disabled && !ok.classList.contains('d-none')) ok.click();
  }

  function collectValues() {
    var values = {};
    byId('paramArea').querySelectorAll('[data-param-name]').forEach(function (control) {
      var name = control.dataset.paramName;
      if (control.classList.contains('param-multiselect')) {
        var ticked = kit.tickedValues(control);
        if (ticked.length) values[name] = ticked.join(',');
      } else {
        values[name] = control.value;
      }
    });
    return values;
  }

  var CHECKS = {
    integer: function (v) { return /^-?\d+$/.test(v) ? null : 'Must be an integer'; },
    float: function (v) { return v !== '' && isFinite(Number(v)) ? null : 'Must be a number'; },
    year: function (v) {
      return /^\d{4}$/.test(v) && +v >= 1900 && +v <= 9999 ? null : 'Must be a 4-digit year between 1900-9999';
    },
    month: function (v) { return /^\d{1,2}$/.test(v) && +v >= 1 && +v <= 12 ? null : 'Must be a month between 1-12'; },
    select: function (v, options) { return options.indexOf(v) !== -1 ? null : 'Must be one of the available options'; },
    multiselect: function (v, options) {
      var bad = v.split(',').map(function (p) { return p.trim(); })
        .filter(function (p) { return p !== '' && options.indexOf(p) === -1; });
      return bad.length ? 'Contains invalid options: ' + bad.join(',') : null;
    }
  };
  CHECKS.listbox = CHECKS.select;

  // The first refused value, as the alert's text, or null when all pass.
  function firstRefusal(values) {
    for (var i = 0; i < runParams.length; i++) {
      var param = runParams[i];
      var name = text(param.name);
      if (!Object.prototype.hasOwnProperty.call(values, name)) continue;
      var value = text(values[name]).trim();
      var check = CHECKS[kit.paramType(param)];
      if (value === '' || !check) continue;
      var message = check(value, Array.isArray(param.options) ? param.options.map(text) : []);
      if (message) return 'Parameter ' + name + ' ' + message;
    }
    return null;
  }

  function setRunning(on) {
    var body = byId('runBody');
    body.querySelectorAll('input, select, textarea').forEach(function (c) { c.disabled = on; });
    var button = byId('btnRun');
    button.disabled = on;
    button.textContent = '';
    if (on) {
      button.appendChild(el('span', { className: 'spinner-border spinner-border-sm me-1', role: 'status' }));
      button.appendChild(document.createTextNode('Generating...'));
      // A report without parameters already shows its own spinner and "Generating..." in the
      // area: a cover would draw a second text over it.
      if (runParams.length > 0) body.appendChild(el('div', { className: 'run-cover', id: 'runCover' }, [
        el('div', { className: 'spinner-border text-primary mb-2', role: 'status' }),
        el('div', { text: 'Querying, please wait...' })
      ]));
    } else {
      button.appendChild(kit.icon('fa-play', 'me-1'));
      button.appendChild(document.createTextNode('OK'));
      var cover = byId('runCover');
      if (cover) cover.remove();
    }
  }

  // A failure alerts; a report without parameters, whose dialog shows only the spinner, shows
  // it there too.
  function runFailed(message) {
    if (runParams.length === 0) {
      var area = byId('paramArea');
      area.textContent = '';
      area.appendChild(el('div', { className: 'alert alert-danger mb-0', id: 'runFailure', text: message }));
    }
    alert(message);
  }

  function runReport() {
    var values = collectValues();
    var refusal = firstRefusal(values);
    if (refusal) {
      alert(refusal);
      return Promise.resolve();
    }
    setRunning(true);
    var run = {};
    running = run;
    var body = { template_id: runTemplate.id, param_values: values };
    var answered = kit.requestOffThread('/api/reports/run', kit.jsonInit('POST', body), VIEWER_PART).then(function (answer) {
      if (running !== run) return;
      running = null;
      if (!answer.ok) return runFailed('Generation failed: ' + (text(answer.data.detail) || 'Unknown error'));
      modal('runModal').hide();
      return openViewer(answer.data.data || {}, answer.extra);
    }, function (err) {
      if (running !== run) return;
      running = null;
      runFailed('Generation failed: ' + err.message);
    });
    var cancelled = new Promise(function (resolve) { run.cancel = resolve; });
    return Promise.race([answered, cancelled]).then(function () { setRunning(false); });
  }

  // Closing the dialog during a run (Cancel, the close button, Escape) gives the page back at once.
  function cancelRun() {
    if (!running) return;
    var run = running;
    running = null;
    setRunning(false);
    run.cancel();
  }

  // A large sheet is read in two steps: the first rows at once, so the first screen shows while
  // a worker reads the whole workbook.
  var FIRST_ROWS = 120;
  // A workbook's answer holds what the viewer draws with (where the book is, its name and type,
  // the formatting) before the formatting's HTML, the rows and the texts: the answer is taken as
  // far as the HTML's start, and the HTML's first rows go along for the first screen.
  var VIEWER_PART = { at: ',"excelHtml":', close: '}}}', also: { until: '</tr>', count: FIRST_ROWS + 1 } };

  // ---- the viewer ---------------------------------------------------------------------------

  function openViewer(data, extra) {
    var type = data.file_type === 'excel' || data.file_type === 'word' ? data.file_type : 'text';
    viewerUrl = text(data.download_url);
    viewerFile = text(data.file_name);
    viewerWarnings = Array.isArray(data.warnings) ? data.warnings.map(text) : [];
    byId('viewerTitle').textContent = viewerFile || 'Report Preview';
    var badge = byId('viewerBadge');
    badge.textContent = { excel: 'Excel', word: 'Word', text: 'Text' }[type];
    badge.className = 'badge ms-2 ' + { excel: 'bg-success', word: 'bg-primary', text: 'bg-secondary' }[type];
    var body = byId('viewerBody');
    body.textContent = '';
    excelView = null;
    readRest = null;
    modal('viewerModal').show();
    if (type === 'excel') {
      body.appendChild(el('div', { className: 'text-center py-5' }, [el('div', { className: 'spinner-border text-success', role: 'status' })]));
      showInfo('Loading Excel preview...');
      return drawExcel(data, extra);
    }
    var content = text(data.content);
    if (type === 'word') {
      body.appendChild(wordView(content));
      showInfo('Word document');
    } else {
      body.appendChild(el('div', { className: 'viewer-text', text: content || '(no content)' }));
      showInfo(content.length + ' characters');
    }
  }

  // The viewer's info line, with what the run warned of (a dataset's rows cut) after it.
  function showInfo(line) {
    var info = byId('viewerInfo');
    info.textContent = line;
    if (viewerWarnings.length === 0) return;
    info.appendChild(el('span', { className: 'd-block text-danger-emphasis', id: 'viewerWarnings' }, [
      kit.icon('fa-exclamation-triangle', 'me-1'), document.createTextNode(viewerWarnings.join('; '))
    ]));
  }

  function wordView(content) {
    var view = el('div', { className: 'viewer-word' });
    content.split('\n').forEach(function (raw) {
      // A row's tabs are looked for before trimming: an empty first or last cell keeps its place.
      if (raw.indexOf('\t') !== -1) {
        view.appendChild(el('table', null, [el('tbody', null, [el('tr', null, raw.replace(/\r$/, '').split('\t').map(function (piece) {
          return el('td', { text: piece.trim() });
        }))])]));
        return;
      }
      var line = raw.trim();
      if (line === '') view.appendChild(el('br'));
      else view.appendChild(el('p', { text: line }));
    });
    return view;
  }

  function downloadReport() {
    return request(viewerUrl, undefined, 'blob').then(function (answer) {
      if (!answer.ok) {
        alert('Download failed: ' + answer.status);
        return;
      }
      saveBytes(answer.data, viewerFile);
    }).catch(function (err) { alert('Download failed: ' + err.message); });
  }

  // Up to this many rows the table is drawn whole; beyond, only the rows near the visible ones.
  var WHOLE_TABLE_ROWS = 400;
  var OVERSCAN_ROWS = 60;

  function bookBytes(data) {
    var address = text(data.preview_url) || text(data.download_url);
    return request(address, undefined, 'arrayBuffer').then(function (answer) {
      if (!answer.ok) throw new Error('Download failed: ' + answer.status);
      return answer.data;
    });
  }

  // Without a name (the sheet is drawn, its workbook not yet read), the size alone.
  function infoLine(rows, cols, name, sheets) {
    var line = rows + ' rows × ' + cols + ' cols';
    if (name === undefined) return line;
    line += ' | Sheet: ' + name;
    return sheets > 1 ? line + ' (' + sheets + ' sheets)' : line;
  }

  // The sheet as a view in the viewer's body, in place of what it showed.
  function showSheet(source, range, formatting, sheetCols) {
    var body = byId('viewerBody');
    var view = sheetView(source, range, formatting, sheetCols);
    var top = body.scrollTop;
    body.textContent = '';
    view.nodes.forEach(function (node) { body.appendChild(node); });
    body.scrollTop = top;
    excelView = view;
    view.draw();
    return view;
  }

  function excelFailed(err) {
    excelView = null;
    var body = byId('viewerBody');
    body.textContent = '';
    body.appendChild(el('div', { className: 'viewer-text', text: 'Failed to load Excel preview: ' + err.message }));
    showInfo('Load failed');
  }

  // The first screen comes from the rows at the start of the run answer's sheet HTML, drawn at
  // once; the info line then names the sheet from the workbook, read without the sheet library.
  // Where those rows are the whole sheet and the workbook holds no formula (whose text the answer
  // lacks), nothing more is read. Else the workbook is read whole off the page's thread, at once
  // for a short sheet, at the visitor's first scroll for a long one, and its texts take the place
  // of the first ones (the view is drawn anew where the workbook's range or hidden columns differ
  // from the answer's). Without those rows, the workbook's own first rows.
  function drawExcel(data, extra) {
    var formatting = data.formatting || {};
    var rows = Number(formatting.totalRows);
    var cols = Number(formatting.totalCols);
    var start = rows > 0 ? sheetStart.answerRows(extra, cols, formatting.mergedCells) : null;
    if (!start) return drawFromBook(data);
    var range = { s: { r: 0, c: 0 }, e: { r: Math.max(rows, start.heights.length) - 1, c: cols - 1 } };
    var view = showSheet(start, range, formatting, []);
    showInfo(infoLine(view.rows, view.cols));
    var book = bookBytes(data);
    var failed = function (err) { if (excelView === view) excelFailed(err); };
    var readWhole = function () {
      return book.then(function (bytes) { return sheetStart.wholeSheet(bytes, null); }).then(function (whole) {
        if (excelView !== view) return;
        var own = rangeOf(whole.ref);
        var hidden = whole.cols.some(function (c) { return c.hidden; });
        if (!hidden && own.s.r === 0 && own.s.c === 0 && own.e.r === range.e.r && own.e.c === range.e.c) {
          view.complete(whole);
        } else {
          view = showSheet(whole, own, formatting, whole.cols);
        }
        showInfo(infoLine(view.rows, view.cols, whole.name, whole.sheets));
      }).catch(failed);
    };
    var allRows = start.heights.length >= rows;
    if (!allRows) readRest = readWhole;
    return book.then(function (bytes) { return sheetStart.bookOutline(bytes, allRows); }).then(function (outline) {
      if (excelView !== view) return;
      // A whole read that follows at once names the sheet itself.
      if (allRows && (!outline || outline.formulas)) return readWhole();
      if (outline) showInfo(infoLine(view.rows, view.cols, outline.names[0], outline.names.length));
    }).catch(failed);
  }

  // A range reference such as "B2:K40" (or one cell), counted from 0, as the sheet library gives it.
  function rangeOf(ref) {
    var cell = function (part) {
      var match = /^\$?([A-Z]+)\$?(\d+)$/i.exec(part);
      if (!match) return { r: 0, c: 0 };
      var c = 0;
      for (var i = 0; i < match[1].length; i++) c = c * 26 + match[1].toUpperCase().charCodeAt(i) - 64;
      return { r: parseInt(match[2], 10) - 1, c: c - 1 };
    };
    var parts = String(ref || 'A1').split(':');
    return { s: cell(parts[0]), e: cell(parts[1] || parts[0]) };
  }

  // The workbook's own first rows read on the page by the sheet library, then the whole sheet.
  function drawFromBook(data) {
    return Promise.all([bookBytes(data), sheetStart.library()]).then(function (got) {
      var bytes = got[0];
      return sheetStart.firstRows(bytes, FIRST_ROWS).then(function (start) { return [bytes, start]; });
    }).then(function (read) {
      var bytes = read[0];
      var options = { type: 'array', cellStyles: true, dense: true, sheetRows: FIRST_ROWS };
      var book = read[1] ? XLSX.read(read[1], options) : sheetStart.readWithFormulas(new Uint8Array(bytes), options);
      var name = book.SheetNames[0];
      var sheet = book.Sheets[name];
      var ref = sheet['!fullref'] || sheet['!ref'] || 'A1';
      var range = XLSX.utils.decode_range(ref);
      var view = showSheet(sheetStart.sheetTexts(sheet, range), range, data.formatting || {}, sheet['!cols'] || []);
      showInfo(infoLine(view.rows, view.cols, name, book.SheetNames.length));
      if (!sheet['!fullref']) return;
      return sheetStart.wholeSheet(bytes, ref).then(function (whole) { if (excelView === view) view.complete(whole); });
    }).catch(excelFailed);
  }

  function charWidth(code) {
    if ((code > 0x2E80 && code < 0xA000) || (code > 0xF900 && code < 0xFEFF) || (code > 0x3000 && code < 0x3100)) return 13;
    return 7.8;
  }

  function textWidth(value) {
    var width = 0;
    for (var i = 0; i < value.length; i++) width += charWidth(value.charCodeAt(i));
    return width;
  }

  var VERTICAL = { center: 'middle', top: 'top', bottom: 'bottom', middle: 'middle' };
  var HORIZONTAL = { left: 1, right: 1, center: 1, justify: 1 };

  function applyStyle(node, style) {
    var s = node.style;
    if (style.fontFamily) s.fontFamily = String(style.fontFamily);
    if (style.fontSize !== undefined && style.fontSize !== null) s.fontSize = style.fontSize + 'pt';
    if (style.bold) s.fontWeight = '700';
    if (style.italic) s.fontStyle = 'italic';
    if (style.underline) s.textDecoration = 'underline';
    if (style.color) s.color = '#' + style.color;
    if (VERTICAL[style.verticalAlign]) s.verticalAlign = VERTICAL[style.verticalAlign];
    if (HORIZONTAL[style.textAlign] === 1) s.textAlign = style.textAlign;
    if (style.wrapText) { s.whiteSpace = 'normal'; s.wordBreak = 'break-all'; }
    if (style.background) s.background = '#' + style.background;
    var border = style.borderStyle;
    if (border && typeof border === 'object') {
      ['top', 'bottom', 'left', 'right'].forEach(function (side) {
        if (border[side]) s['border' + side.charAt(0).toUpperCase() + side.slice(1)] = '1px solid #999';
      });
    }
  }

  // Runs `then` once the coming frame is on screen.
  function afterPaint(then) {
    requestAnimationFrame(function () { requestAnimationFrame(function () { setTimeout(then, 0); }); });
  }

  // The sheet as a table between two spacers. The header row and the rows near the visible part
  // are drawn (a small sheet whole); the spacers stand for the others at their measured or
  // estimated heights, so the scroll bar covers the whole sheet.
  // `source` holds the texts and heights of the rows known so far (see sheetTexts), `sheetCols`
  // the sheet's own column records.
  function sheetView(source, range, formatting, sheetCols) {
    var styles = formatting.cellStyles || {};
    var merges = Array.isArray(formatting.mergedCells) ? formatting.mergedCells : [];
    var widths = Array.isArray(formatting.colWidths) ? formatting.colWidths : [];
    var rowCount = range.e.r - range.s.r + 1;
    var colCount = range.e.c - range.s.c + 1;
    var available = source.heights.length;

    var byCol = {};
    widths.forEach(function (w) { if (w && w.col) byCol[w.col] = w; });
    var hidden = [];
    var pixels = [];
    for (var c = range.s.c; c <= range.e.c; c++) {
      var given = byCol[c + 1];
      var off = Boolean((sheetCols[c] && sheetCols[c].hidden) || (given && given.hidden));
      hidden.push(off);
      pixels.push(off ? 0 : (given && typeof given.width === 'number'
        ? Math.max(20, Math.round(given.width * 8 + 5)) : 69));
    }

    // Every cell of a merged range names its range; only the corner carries spans.
    var mergeAt = {};
    merges.forEach(function (m) {
      for (var r = m.min_row; r <= m.max_row; r++) {
        for (var k = m.min_col; k <= m.max_col; k++) mergeAt[r + ',' + k] = m;
      }
    });

    var colgroup = el('colgroup');
    // Hidden cells leave the table's grid, so their columns get no col either.
    for (var i = 0; i < colCount; i++) {
      if (!hidden[i]) colgroup.appendChild(el('col', { style: 'width:' + pixels[i] + 'px' }));
    }
    var visibleBetween = function (from, to) {
      var count = 0;
      for (var v = from; v <= to; v++) if (v >= 0 && v < colCount && !hidden[v]) count++;
      return count;
    };
    var table = el('table', { className: 'viewer-excel' }, [colgroup]);
    var tbody = document.createElement('tbody');
    table.appendChild(tbody);
    var above = el('div');
    var below = el('div');
    // Redrawing rows must not make the browser shift the scroll position to keep a row in place.
    [above, table, below].forEach(function (node) { node.style.overflowAnchor = 'none'; });

    // Drawn rows, counted from the range's first: the header row and first..last.
    var first = 1;
    var last = 0;
    var drawnBetween = function (from, to) {
      var end = last === rowCount - 1 ? to : Math.min(to, last);
      return (from <= 0 && to >= 0 ? 1 : 0) + Math.max(0, end - Math.max(from, first) + 1);
    };
    var firstDrawn = function (from) { return from <= 0 ? 0 : Math.max(from, first); };

    function drawRow(at) {
      var r = range.s.r + at;
      var tr = document.createElement('tr');
      var points = source.heights[at];
      if (points) tr.style.height = Math.round(points * 1.33) + 'px';
      var tag = at === 0 ? 'th' : 'td';
      var rowTexts = source.texts.slice(at * colCount, (at + 1) * colCount);

      for (var col = range.s.c; col <= range.e.c; col++) {
        var index = col - range.s.c;
        var key = (r + 1) + ',' + (col + 1);
        var merge = mergeAt[key];
        if (hidden[index]) {
          var hiddenCell = document.createElement(tag);
          hiddenCell.style.display = 'none';
          tr.appendChild(hiddenCell);
          continue;
        }
        var top = merge ? merge.min_row - 1 - range.s.r : 0;
        var corner = merge && top >= 0 && firstDrawn(top) === at && merge.min_col === col + 1;
        if (merge && !corner) continue;
        var cell = document.createElement(tag);
        var value = rowTexts[index];
        if (corner) {
          var down = drawnBetween(top, merge.max_row - 1 - range.s.r);
          if (down > 1) cell.rowSpan = down;
          var across = visibleBetween(merge.min_col - 1 - range.s.c, merge.max_col - 1 - range.s.c);
          if (across > 1) cell.colSpan = across;
        } else if (value && textWidth(value) > pixels[index]) {
          var spread = 0;
          for (var n = index + 1; n < colCount && spread < MAX_SPREAD; n++) {
            if (!hidden[n] && (rowTexts[n] !== '' || mergeAt[(r + 1) + ',' + (range.s.c + n + 1)])) break;
            spread++;
          }
          if (spread > 0) {
            if (visibleBetween(index, index + spread) > 1) cell.colSpan = visibleBetween(index, index + spread);
            col += spread;
          }
        }
        if (styles[key]) applyStyle(cell, styles[key]);
        cell.textContent = value;
        tr.appendChild(cell);
      }
      return tr;
    }

    // Row heights in pixels: measured once drawn, else the row's own or the usual one; tops[i] is
    // where row i starts below the table's top.
    var measured = new Float64Array(rowCount);
    var usual = 29;
    var tops = new Float64Array(rowCount + 1);
    var heightOf = function (at) {
      if (measured[at]) return measured[at];
      var points = source.heights[at];
      return points ? Math.round(points * 1.33) : usual;
    };
    var place = function () {
      for (var at = 0; at < rowCount; at++) tops[at + 1] = tops[at] + heightOf(at);
      above.style.height = (first > 1 ? tops[first] - tops[1] : 0) + 'px';
      below.style.height = (tops[rowCount] - tops[Math.max(last, first - 1) + 1]) + 'px';
    };
    var rowAt = function (y) {
      var low = 0;
      var high = rowCount - 1;
      while (low < high) {
        var mid = (low + high + 1) >> 1;
        if (tops[mid] <= y) low = mid; else high = mid - 1;
      }
      return low;
    };

    place();

    function draw() {
      var scroller = table.parentNode;
      if (!scroller) return;
      var from = 1;
      var to = Math.min(rowCount, available) - 1;
      // A view's first drawing holds only the rows in sight, so that the first screen's layout
      // is small; the rows around them follow once it is painted.
      var firstScreen = !tbody.firstChild;
      if (rowCount > WHOLE_TABLE_ROWS || firstScreen) {
        var height = scroller.clientHeight || window.innerHeight;
        var seenFrom = rowAt(scroller.scrollTop);
        var seenTo = rowAt(scroller.scrollTop + height);
        // Scrolling within the drawn rows' margin draws nothing.
        var margin = OVERSCAN_ROWS / 3;
        if (!firstScreen && (first === 1 || seenFrom - first >= margin)
            && (last === to || last - seenTo >= margin)) return;
        var around = firstScreen ? 0 : OVERSCAN_ROWS;
        if (rowCount > WHOLE_TABLE_ROWS || seenFrom > 1) from = Math.max(1, seenFrom - around);
        to = Math.min(to, seenTo + around);
        // Even rows keep their shading: the first drawn row after the header is always odd.
        if (from % 2 === 0) from -= 1;
      }
      if (from === first && to === last && !firstScreen) return;
      first = from;
      last = to;
      var rows = document.createElement('tbody');
      rows.appendChild(drawRow(0));
      for (var at = first; at <= last; at++) rows.appendChild(drawRow(at));
      table.replaceChild(rows, tbody);
      tbody = rows;
      place();
      // Heights read while the dialog still opens would force a layout that its opening redoes:
      // they are read once it is shown.
      if (byId('viewerModal').classList.contains('show')) measure();
      if (firstScreen) afterPaint(draw);
    }

    // Heights of the drawn rows, once the dialog shows them (it stays undisplayed while fading in).
    function measure() {
      if (rowCount <= WHOLE_TABLE_ROWS) return;
      var drawn = tbody.children;
      var plain = 0;
      var plainCount = 0;
      for (var d = 0; d < drawn.length; d++) {
        var row = d === 0 ? 0 : first + d - 1;
        var height = drawn[d].offsetHeight;
        if (!height) return;
        measured[row] = height;
        if (!source.heights[row] && row > 0) { plain += height; plainCount++; }
      }
      if (plainCount) usual = plain / plainCount;
      place();
    }

    function complete(whole) {
      source = whole;
      available = whole.heights.length;
      first = 1;
      last = 0;
      draw();
    }

    return { nodes: [above, table, below], rows: rowCount, cols: colCount, draw: draw, measure: measure, complete: complete };
  }

  // ---- start --------------------------------------------------------------------------------

  kit.whenReady(function () {
    byId('uploadBtn').addEventListener('click', function () { modal('uploadModal').show(); });
    kit.needsPermission(byId('uploadBtn'), MANAGE);
    kit.needsPermission(byId('addGroupBtn'), MANAGE);
    kit.sendingButton(byId('doUploadBtn'), upload);
    kit.sendingButton(byId('doReplaceBtn'), replace);
    kit.sendingButton(byId('saveEditBtn'), saveEdit);
    byId('groupFilter').addEventListener('change', loadList);
    byId('searchInput').addEventListener('input', loadList);
    byId('manageGroupsBtn').addEventListener('click', openGroupManager);
    kit.sendingButton(byId('addGroupBtn'), addGroup);
    byId('editIconPreview').addEventListener('click', openIconPicker);
    byId('chooseIconBtn').addEventListener('click', openIconPicker);
    byId('iconSearch').addEventListener('input', drawIconGrid);
    byId('uploadIconBtn').addEventListener('click', function () { byId('iconFile').click(); });
    byId('iconFile').addEventListener('change', uploadIcon);
    byId('clearIconBtn').addEventListener('click', function () { setIconToken(''); });
    kit.sendingButton(byId('btnRun'), runReport);
    byId('paramArea').addEventListener('keydown', runOnEnter);
    kit.sendingButton(byId('viewerDownloadBtn'), downloadReport);
    byId('runModal').addEventListener('hide.bs.modal', cancelRun);
    byId('viewerBody').addEventListener('scroll', function () {
      if (readRest) {
        var read = readRest;
        readRest = null;
        read();
      }
      if (excelView) excelView.draw();
    }, { passive: true });
    byId('viewerModal').addEventListener('shown.bs.modal', function () { if (excelView) excelView.measure(); });
    setUpDragging();
    // The rows need the groups and the templates, the icon picker the icons: all asked at once.
    var rows = Promise.all([loadGroups(), askList()]).then(render);
    Promise.all([rows, loadIcons()]).then(kit.startOffThread);
  });
})();
