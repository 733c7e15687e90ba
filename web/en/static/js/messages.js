// Messages page: the messages the signed-in user sees, sending one to a user or to everyone,
// and deleting one.
(function () {
  'use strict';

  var kit = window.pageKit, byId = kit.byId, text = kit.cellText;
  var messages = [];
  var BADGES = { warning: 'bg-warning text-dark', error: 'bg-danger' };


  function fillTargets(users) {
    var select = byId('editTarget');
    var chosen = select.value;
    select.textContent = '';
    select.appendChild(kit.el('option', { value: 'all', text: 'All Users' }));
    users.filter(function (u) { return u && !u.is_superuser; }).forEach(function (u) {
      select.appendChild(kit.el('option', { value: text(u.username), text: text(u.display_name) || text(u.username) }));
    });
    select.value = chosen;
    if (select.selectedIndex === -1) select.value = 'all';
  }

  // The first 30 characters, counted as the reader sees them rather than in UTF-16 units.
  function shortContent(value) {
    return Array.from(text(value)).slice(0, 30).join('');
  }

  function searched(m) { return [m.title, m.content, m.msg_type, m.target_user]; }

  function render() {
    kit.showRows('msgTableBody', messages, searched, function (m) {
      var type = text(m.msg_type);
      var badge = kit.el('span', { className: 'badge ' + (BADGES[type] || 'bg-primary'), text: type });
      return kit.el('tr', { 'data-id': text(m.id) }, [
        kit.el('td', { text: text(m.id) }),
        kit.el('td', { text: text(m.title) }),
        kit.el('td', { text: shortContent(m.content) }),
        kit.el('td', null, [badge]),
        kit.el('td', { text: text(m.target_user) || 'All Users' }),
        kit.el('td', { text: text(m.created_at) }),
        kit.el('td', { className: 'text-nowrap' }, kit.namedFor(m.title, [
          kit.iconButton('fa-trash', 'btn-outline-danger', 'Delete', function () { return deleteMessage(m.id); })
        ]))
      ]);
    });
  }

  function load() {
    var users = kit.records('/api/users').catch(function () { return []; });
    var list = kit.request('/api/messages').then(kit.ensureOk).then(function (answer) {
      return Array.isArray(answer) ? answer : [];
    });
    return Promise.all([list, users]).then(function (answers) {
      messages = answers[0];
      fillTargets(answers[1]);
      render();
    }).catch(kit.alertError());
  }

  // A refusal keeps the dialog open with what was typed, and shows the server's reason.
  function sendMessage() {
    var body = {
      title: byId('editTitle').value,
      content: byId('editContent').value,
      msg_type: byId('editType').value,
      target_user: byId('editTarget').value
    };
    if (!body.title) { alert('Please enter a title'); return Promise.resolve(); }
    return kit.saveRecord('/api/messages/send', null, body, 'editModal', load);
  }

  function deleteMessage(id) {
    return kit.deleteRecord('/api/messages', encodeURIComponent(id), 'Delete this message?', load);
  }

  kit.whenReady(function () {
    byId('sendMsgBtn').addEventListener('click', function () { kit.dialog('editModal').show(); });
    kit.sendingButton(byId('sendBtn'), sendMessage);
    byId('searchInput').addEventListener('input', render);
    load();
  });
})();
