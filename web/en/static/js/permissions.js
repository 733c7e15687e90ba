// Report-permissions page: which report templates each role may open in the companion app.
(function () {
  'use strict';

  var kit = window.pageKit, byId = kit.byId, el = kit.el, icon = kit.icon, text = kit.cellText;
  var roles = [];
  var templates = [];
  var groups = [];
  var chosen = null;

  function allBoxes() { return Array.prototype.slice.call(byId('permBody').querySelectorAll('input.report-box')); }
  function roleName(role) { return text(role.display_name) || text(role.name); }

  function getJson(url) {
    return kit.request(url).then(kit.ensureOk);
  }

  function renderRoles() {
    var search = byId('roleSearch').value.toLowerCase();
    var panel = byId('userListPanel');
    panel.textContent = '';
    var shown = roles.filter(function (r) {
      return kit.matchesSearch(search, [r.name, r.display_name, r.description]);
    });
    byId('userCount').textContent = String(shown.length);
    if (shown.length === 0) {
      panel.appendChild(el('div', { className: 'p-3 text-muted', text: 'No matching roles' }));
      return;
    }
    shown.forEach(function (role) {
      var title = el('div', null, [roleName(role)]);
      if (role.is_system) title.appendChild(el('span', { className: 'badge bg-secondary ms-2', text: 'System' }));
      var item = el('div', { className: 'role-item' + (chosen && chosen.id === role.id ? ' active' : ''),
        'data-role-id': text(role.id) }, [
        title,
        el('div', { className: 'role-sub', text: text(role.name) + ' \u00b7 ' + text(role.user_count || 0) +
          ' users \u00b7 ' + text(role.permission_count || 0) + ' permissions' })
      ]);
      item.addEventListener('click', function () { chooseRole(role); });
      panel.appendChild(item);
    });
  }

  function updateSummary() {
    var total = byId('checkedTotal');
    if (total) total.textContent = String(allBoxes().filter(function (b) { return b.checked; }).length);
  }

  function setAll(boxes, mode) {
    boxes.forEach(function (box) { box.checked = mode === 'all' ? true : !box.checked; });
    updateSummary();
  }

  function actionButton(label, boxes, mode) {
    var button = el('button', { type: 'button', className: 'btn btn-sm btn-outline-secondary ms-1', text: label });
    button.addEventListener('click', function (event) {
      event.stopPropagation();
      setAll(boxes(), mode);
    });
    return button;
  }

  function groupOrder() {
    var order = {};
    var names = {};
    groups.forEach(function (g) { order[g.id] = Number(g.sort_order) || 0; names[g.id] = text(g.name); });
    var ids = [];
    templates.forEach(function (t) {
      var id = Number(t.group_id) || 0;
      if (ids.indexOf(id) === -1) ids.push(id);
    });
    ids.sort(function (a, b) {
      if (a === 0 || b === 0) return a === 0 ? (b === 0 ? 0 : 1) : -1;
      var da = order[a] || 0;
      var db = order[b] || 0;
      return da !== db ? da - db : a - b;
    });
    return ids.map(function (id) { return { id: id, name: id === 0 ? 'Ungrouped' : (names[id] || ('#' + id)) }; });
  }

  function renderReports(granted) {
    var body = byId('permBody');
    body.textContent = '';
    if (templates.length === 0) {
      body.appendChild(el('p', { className: 'text-muted mb-0', text: 'No report templates yet' }));
      return;
    }
    groupOrder().forEach(function (group) {
      var members = templates.filter(function (t) { return (Number(t.group_id) || 0) === group.id; })
        .sort(function (a, b) { return text(a.name).localeCompare(text(b.name)); });
      var list = el('div', { className: 'ps-4 py-2 group-list' });
      members.forEach(function (t) {
        var id = 'rep_' + t.id;
        var box = el('input', { className: 'form-check-input report-box', type: 'checkbox', id: id, value: text(t.id) });
        box.checked = granted.indexOf(Number(t.id)) !== -1;
        box.addEventListener('change', updateSummary);
        var label = el('label', { className: 'form-check-label', for: id }, [text(t.name)]);
        if (t.app_name) label.appendChild(el('small', { className: 'text-muted ms-2', text: text(t.app_name) }));
        list.appendChild(el('div', { className: 'form-check' }, [box, label]));
      });
      var boxes = function () { return Array.prototype.slice.call(list.querySelectorAll('input.report-box')); };
      var count = members.filter(function (t) { return granted.indexOf(Number(t.id)) !== -1; }).length;
      var header = el('div', { className: 'group-header d-flex align-items-center mt-2', 'data-group-id': String(group.id) }, [
        icon('fa-folder', 'me-2 text-warning'),
        el('strong', { text: group.name }),
        el('span', { className: 'text-muted ms-2 group-count', text: '(' + count + '/' + members.length + ')' }),
        el('span', { className: 'group-actions ms-auto' }, [
          actionButton('Select All', boxes, 'all'), actionButton('Invert', boxes, 'invert')
        ]),
        icon('fa-chevron-down', 'ms-2')
      ]);
      header.addEventListener('click', function () {
        header.classList.toggle('folded');
        list.classList.toggle('d-none');
      });
      body.appendChild(header);
      body.appendChild(list);
    });
    body.appendChild(el('div', { className: 'perm-summary d-flex align-items-center mt-3 pt-2 border-top' }, [
      el('span', null, ['Assigned ', el('b', { id: 'checkedTotal', text: '0' }), ' / ' + templates.length + ' reports']),
      el('span', { className: 'ms-auto' }, [actionButton('Select All', allBoxes, 'all'), actionButton('Invert', allBoxes, 'invert')])
    ]));
    updateSummary();
  }

  function chooseRole(role) {
    chosen = role;
    renderRoles();
    var title = byId('permTitle');
    title.textContent = '';
    title.appendChild(el('strong', { text: roleName(role) }));
    title.appendChild(el('small', { className: 'text-muted ms-2', text: 'Report Permissions (by role)' }));
    byId('saveBtn').classList.remove('d-none');
    return getJson('/api/admin/roles/' + role.id + '/reports').then(function (answer) {
      return Array.isArray(answer && answer.report_ids) ? answer.report_ids.map(Number) : [];
    }).catch(function () { return []; }).then(function (granted) {
      if (chosen === role) renderReports(granted);
    });
  }

  function showButton(saved) {
    var button = byId('saveBtn');
    button.textContent = '';
    button.className = 'btn btn-sm ' + (saved ? 'btn-secondary' : 'btn-success');
    button.appendChild(icon(saved ? 'fa-check' : 'fa-save', 'me-1'));
    button.appendChild(document.createTextNode(saved ? 'Saved' : 'Save Permissions'));
  }

  function save() {
    if (!chosen) return;
    var ids = allBoxes().filter(function (b) { return b.checked; }).map(function (b) { return Number(b.value); });
    return kit.request('/api/admin/roles/' + chosen.id + '/reports', kit.jsonInit('PUT', { report_ids: ids }))
      .then(function (answer) {
        if (!answer.ok) return kit.alertRefusal('Save failed: ', answer);
        showButton(true);
        setTimeout(function () { showButton(false); }, 1500);
      }).catch(kit.alertError('Save failed: '));
  }

  function start() {
    byId('roleSearch').addEventListener('input', renderRoles);
    kit.sendingButton(byId('saveBtn'), save);
    Promise.all([
      getJson('/api/admin/roles').catch(function () { return []; }),
      getJson('/api/templates').catch(function () { return {}; }),
      getJson('/api/report_groups').catch(function () { return []; })
    ]).then(function (answers) {
      var listed = Array.isArray(answers[0]) ? answers[0] : answers[0] && answers[0].data;
      roles = Array.isArray(listed) ? listed : [];
      templates = Array.isArray(answers[1] && answers[1].data) ? answers[1].data : [];
      groups = Array.isArray(answers[2]) ? answers[2] : [];
      renderRoles();
    });
  }

  kit.whenReady(start);
})();
