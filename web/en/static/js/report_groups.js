// Report-groups page: lists every group, creates, renames and deletes one, and stores the order
// the groups are dragged into, which the companion app uses for its report list.
(function () {
  'use strict';

  var kit = window.pageKit, byId = kit.byId, text = kit.cellText;
  var groups = [];
  var dragged = null;
  // What creating, renaming, deleting and ordering the groups needs.
  var MANAGE = 'template:manage';

  function modal() { return kit.dialog('editModal'); }

  function sortOrderOf(group) {
    var value = Number(group && group.sort_order);
    return Number.isInteger(value) ? value : 0;
  }

  function itemAt(target) {
    return target && target.closest ? target.closest('.group-item') : null;
  }

  function clearMarks() {
    document.querySelectorAll('#groupList .drag-over').forEach(function (node) {
      node.classList.remove('drag-over');
    });
  }

  function groupItem(group) {
    var actions = kit.el('div', { className: 'group-actions' }, kit.namedFor(group.name, [
      kit.iconButton('fa-edit', 'btn-outline-primary', 'Edit', function () { return editGroup(group.id); }, MANAGE),
      kit.iconButton('fa-trash', 'btn-outline-danger', 'Delete', function () { return deleteGroup(group.id); }, MANAGE)
    ]));
    var item = kit.el('div', { className: 'group-item', draggable: 'true', 'data-id': text(group.id) }, [
      kit.icon('fa-grip-vertical', 'drag-handle'),
      kit.el('span', { className: 'group-name', text: text(group.name) }),
      actions
    ]);
    item.addEventListener('dragstart', function (event) {
      dragged = item;
      item.classList.add('dragging');
      event.dataTransfer.effectAllowed = 'move';
      event.dataTransfer.setData('text/plain', text(group.id));
    });
    item.addEventListener('dragend', function () {
      item.classList.remove('dragging');
      clearMarks();
      dragged = null;
    });
    return item;
  }

  function render() {
    var list = byId('groupList');
    list.textContent = '';
    groups.forEach(function (group) { list.appendChild(groupItem(group)); });
    list.classList.toggle('d-none', groups.length === 0);
    byId('emptyHint').classList.toggle('d-none', groups.length !== 0);
  }

  function load() {
    return kit.request('/api/report_groups?include_empty=1').then(kit.ensureOk).then(function (answer) {
      groups = Array.isArray(answer) ? answer : [];
      render();
    }).catch(kit.alertError());
  }

  function findGroup(id) {
    return groups.filter(function (g) { return g.id === id; })[0];
  }

  function openNew() {
    byId('editId').value = '';
    byId('editName').value = '';
    byId('modalTitle').textContent = 'New Group';
    modal().show();
  }

  function editGroup(id) {
    var group = findGroup(id);
    if (!group) return;
    byId('editId').value = text(group.id);
    byId('editName').value = text(group.name);
    byId('modalTitle').textContent = 'Edit Group';
    modal().show();
  }

  // A rename carries the group's current position, so the group stays where it is.
  function saveGroup() {
    var id = byId('editId').value;
    var name = byId('editName').value;
    if (!name) { alert('Please enter a name'); return Promise.resolve(); }
    var group = id ? findGroup(Number(id)) : null;
    var body = { name: name, sort_order: group ? sortOrderOf(group) : 0 };
    return kit.saveRecord('/api/report_groups', id ? encodeURIComponent(id) : null, body,
      'editModal', load);
  }

  function deleteGroup(id) {
    return kit.deleteRecord('/api/report_groups', encodeURIComponent(id), 'Delete this group?', load);
  }

  function shownIds() {
    return Array.prototype.map.call(byId('groupList').querySelectorAll('.group-item'), function (node) {
      return Number(node.dataset.id);
    });
  }

  function storeOrder() {
    var ids = shownIds();
    var init = kit.jsonInit('PUT', { ids: ids });
    return kit.request('/api/report_groups/reorder', init).then(kit.ensureOk).then(function () {
      groups = ids.map(function (id, position) {
        var group = findGroup(id);
        group.sort_order = position;
        return group;
      });
    }).catch(function (err) {
      alert(err.message);
      return load();
    });
  }

  function wireDragging() {
    var list = byId('groupList');
    list.addEventListener('dragover', function (event) {
      var target = itemAt(event.target);
      if (!dragged || !target) return;
      event.preventDefault();
      event.dataTransfer.dropEffect = 'move';
      if (target === dragged) return;
      clearMarks();
      target.classList.add('drag-over');
    });
    list.addEventListener('dragleave', function (event) {
      var target = itemAt(event.target);
      if (target && !target.contains(event.relatedTarget)) target.classList.remove('drag-over');
    });
    list.addEventListener('drop', function (event) {
      var target = itemAt(event.target);
      if (!dragged || !target) return;
      event.preventDefault();
      clearMarks();
      if (target === dragged) return;
      var items = Array.prototype.slice.call(list.querySelectorAll('.group-item'));
      var fromAbove = items.indexOf(dragged) < items.indexOf(target);
      list.insertBefore(dragged, fromAbove ? target.nextSibling : target);
      storeOrder();
    });
  }

  kit.whenReady(function () {
    byId('newGroupBtn').addEventListener('click', openNew);
    kit.needsPermission(byId('newGroupBtn'), MANAGE);
    kit.sendingButton(byId('saveBtn'), saveGroup);
    wireDragging();
    load();
  });
})();
