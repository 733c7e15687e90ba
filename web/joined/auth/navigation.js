// The navigation bar, built from the signed-in user's permissions.
(function (kit) {
  'use strict';

  var byId = kit.byId, el = kit.el;

  // The icons only decorate their labelled buttons: screen readers skip them.
  function icon(name, extra) {
    var node = kit.icon(name, extra);
    node.setAttribute('aria-hidden', 'true');
    return node;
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
    profile.addEventListener('click', kit.openProfile);
    bar.appendChild(profile);

    container.appendChild(el('div', { id: 'navCollapse', className: 'collapse navbar-collapse' }, [bar]));

    kit.signedInUser().then(function (user) {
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

  kit.buildNav = buildNav;
})(window.pageKit = window.pageKit || {});
