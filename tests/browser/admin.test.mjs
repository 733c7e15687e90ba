// The administration pages in a real browser: accounts approved and disabled, a role's
// permissions saved, report permissions grouped and counted, settings refused by the server.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';

import {
  dialogClosedBy, dialogOpenedBy, openPage, openSite, screenshot, storeToken, unexpectedErrors,
} from './lib.mjs';
import {
  addViewer, collectDialogs, dbRows, dbRun as dbRunOn, doubleClickRequests, holdRequests, signedInPage, waitForDialog,
} from './session.mjs';

let site;
before(async () => { site = await openSite(); });
after(async () => { await site?.close(); });

const dbRun = (sql, params = []) => dbRunOn(site.server, sql, params);

function userRow(page, username) {
  return page.locator('#userTableBody tr', { has: page.locator('td:nth-child(2)', { hasText: username }) });
}

async function cells(row) {
  return (await row.locator('td').allTextContents()).map((t) => t.trim());
}

async function saveDialog(page, modalId, buttonId) {
  await page.click(buttonId);
  await page.waitForSelector(`${modalId}:not(.show)`, { state: 'attached' });
}

// Per case: roles added before the page loads (name and permissions) and the role New User then
// offers, by name. The built-in Super Administrator lists fewer permissions than the Operator but
// grants them all.
const LEAST_ROLES = [
  [[], 'viewer'],
  [[['reader', ['report:view']]], 'reader'],
  [[['nobody', []], ['second_nobody', []]], 'nobody'],
];

test('New User offers the least privileged role, also after a Super Administrator was edited', async () => {
  const added = [];
  const accounts = [];
  for (const [roles, expected] of LEAST_ROLES) {
    for (const [name, permissions] of roles) {
      const made = await site.server.api('POST', '/api/roles', { token: site.admin.token, json: { name, permissions } });
      assert.equal(made.status, 200, JSON.stringify(made.body));
      added.push(made.body.data.id);
    }
    const page = await signedInPage(site, '/users');
    await dialogOpenedBy(page, 'userModal', () => userRow(page, 'admin').locator('button[title="Edit"]').click());
    const adminRole = dbRows(site.server, "SELECT id FROM roles WHERE name='admin'")[0].id;
    assert.equal(await page.inputValue('#uRole'), String(adminRole));
    await dialogClosedBy(page, 'userModal', () => page.keyboard.press('Escape'));
    await dialogOpenedBy(page, 'userModal', () => page.click('#newUserBtn'));
    const wanted = dbRows(site.server, 'SELECT id FROM roles WHERE name=?', [expected])[0].id;
    assert.equal(await page.inputValue('#uRole'), String(wanted), `offered with ${JSON.stringify(roles)}`);
    assert.equal(await page.isChecked('#uActive'), true);
    const username = `least_${expected}`;
    await page.fill('#uUsername', username);
    await page.fill('#uPassword', 'least-pw-1');
    await saveDialog(page, '#userModal', '#saveUserBtn');
    await userRow(page, username).waitFor();
    const stored = dbRows(site.server, 'SELECT u.id, r.name FROM users u JOIN roles r ON r.id=u.role_id WHERE u.username=?',
      [username]);
    assert.deepEqual(stored.map((u) => u.name), [expected]);
    accounts.push(stored[0].id);
    assert.deepEqual(unexpectedErrors(page), []);
    await page.close();
  }
  // The accounts and roles of this test go again, so the later tests see the built-in roles alone.
  for (const route of [...accounts.map((id) => `/api/users/${id}`), ...added.map((id) => `/api/roles/${id}`)]) {
    assert.equal((await site.server.api('DELETE', route, { token: site.admin.token })).status, 200, route);
  }
});

test('New User opened while the roles are still on their way offers the least privileged role when they arrive', async () => {
  const page = await openPage(site.browser);
  const { requested, release } = await holdRequests(page, '**/api/roles');
  await storeToken(page, site.server, site.admin.token);
  await page.goto(`${site.server.url}/users`);
  // The page asks for the roles once its New User button is wired.
  await requested;
  await dialogOpenedBy(page, 'userModal', () => page.click('#newUserBtn'));
  assert.equal(await page.locator('#uRole option').count(), 0);
  const filled = page.waitForFunction(() => document.querySelectorAll('#uRole option').length > 0);
  release();
  await filled;
  const viewer = dbRows(site.server, "SELECT id FROM roles WHERE name='viewer'")[0].id;
  assert.equal(await page.inputValue('#uRole'), String(viewer));
  assert.ok(await page.isVisible('#userModal'));
  assert.deepEqual(unexpectedErrors(page), []);
  await page.close();
});

test('an administrator approves a registered account and disables it again', async () => {
  const registered = await site.server.api('POST', '/api/auth/register',
    { json: { username: 'pat', password: 'pat-pw-1' } });
  assert.equal(registered.body.needs_approval, true);
  const [pat] = dbRows(site.server, 'SELECT id, role_id, is_active FROM users WHERE username=?', ['pat']);
  assert.equal(pat.is_active, 0);

  const page = await signedInPage(site, '/users');
  const row = userRow(page, 'pat');
  await row.waitFor();
  const roleName = dbRows(site.server, 'SELECT display_name FROM roles WHERE id=?', [pat.role_id])[0].display_name;
  assert.deepEqual((await cells(row)).slice(0, 6), [String(pat.id), 'pat', 'pat', roleName, 'No', 'Pending approval']);
  assert.deepEqual((await cells(userRow(page, 'admin'))).slice(4, 6), ['Yes', 'Enabled']);

  await row.locator('button[title="Edit"]').click();
  await page.waitForSelector('#userModal.show');
  assert.equal(await page.textContent('#userModalTitle'), 'Edit User');
  assert.equal(await page.inputValue('#uRole'), String(pat.role_id));
  assert.equal(await page.isChecked('#uActive'), false);
  assert.equal(await page.textContent('#pwdHint'), '(Leave blank to keep unchanged)');
  await page.check('#uActive');
  await saveDialog(page, '#userModal', '#saveUserBtn');
  await page.waitForFunction(() => [...document.querySelectorAll('#userTableBody tr')]
    .some((tr) => tr.cells[1].textContent === 'pat' && tr.cells[5].textContent === 'Enabled'));
  await screenshot(page, 'admin-users-approved');
  const approved = dbRows(site.server, 'SELECT role_id, is_active, password_hash FROM users WHERE id=?', [pat.id])[0];
  assert.equal(approved.is_active, 1);
  assert.equal(approved.role_id, pat.role_id);

  const login = await site.server.api('POST', '/api/auth/login', { json: { username: 'pat', password: 'pat-pw-1' } });
  assert.equal(login.status, 200);
  const token = login.body.token;
  assert.equal((await site.server.api('GET', '/api/auth/me', { token })).status, 200);

  await row.locator('button[title="Edit"]').click();
  await page.waitForSelector('#userModal.show');
  await page.uncheck('#uActive');
  await saveDialog(page, '#userModal', '#saveUserBtn');
  await page.waitForFunction(() => [...document.querySelectorAll('#userTableBody tr')]
    .some((tr) => tr.cells[1].textContent === 'pat' && tr.cells[5].textContent === 'Pending approval'));
  const refused = await site.server.api('GET', '/api/auth/me', { token });
  assert.equal(refused.status, 401);
  assert.equal(refused.body.detail, 'User not found or disabled');
  // The password was left blank both times, so the stored hash is untouched.
  assert.equal(dbRows(site.server, 'SELECT password_hash FROM users WHERE id=?', [pat.id])[0].password_hash,
    approved.password_hash);
  assert.deepEqual(unexpectedErrors(page), []);
  await page.close();
});

test('the users page creates an account, refuses bad input with the server text and deletes', async () => {
  const page = await signedInPage(site, '/users');
  const dialogs = collectDialogs(page);
  await userRow(page, 'admin').waitFor();
  await page.click('#newUserBtn');
  await page.waitForSelector('#userModal.show');
  assert.equal(await page.textContent('#userModalTitle'), 'New User');
  assert.equal(await page.isChecked('#uActive'), true);
  await page.fill('#uUsername', '  carla ');
  await page.click('#saveUserBtn');
  assert.equal(await waitForDialog(dialogs, 1), 'Password is required for new users');
  await page.fill('#uPassword', 'carla-pw');
  await page.fill('#uDisplay', ' Carla ');
  await page.selectOption('#uRole', { label: 'Operator' });
  await saveDialog(page, '#userModal', '#saveUserBtn');
  await userRow(page, 'carla').waitFor();
  const [carla] = dbRows(site.server, 'SELECT u.id, u.display_name, r.name AS role FROM users u JOIN roles r '
    + 'ON r.id=u.role_id WHERE username=?', ['carla']);
  assert.deepEqual([carla.display_name, carla.role], ['Carla', 'operator']);

  // A second account with the same name is refused by the server, whose text the page shows.
  await page.click('#newUserBtn');
  await page.waitForSelector('#userModal.show');
  await page.fill('#uUsername', 'carla');
  await page.fill('#uPassword', 'x');
  await page.click('#saveUserBtn');
  assert.equal(await waitForDialog(dialogs, 2), 'Username already exists');
  await page.keyboard.press('Escape');
  await page.waitForSelector('#userModal:not(.show)', { state: 'attached' });

  await page.fill('#searchInput', 'CARL');
  assert.equal(await page.locator('#userTableBody tr').count(), 1);
  await page.fill('#searchInput', '');
  await userRow(page, 'carla').locator('button[title="Delete"]').click();
  assert.equal(await waitForDialog(dialogs, 3), 'Delete this user?');
  await userRow(page, 'carla').waitFor({ state: 'detached' });
  assert.deepEqual(dbRows(site.server, 'SELECT id FROM users WHERE username=?', ['carla']), []);
  await page.close();
});

test('without the permission the users and roles pages send the visitor home', async () => {
  const viewer = await addViewer(site.server, site.admin.token, 'vera');
  for (const route of ['/users', '/roles']) {
    const page = await openPage(site.browser);
    await storeToken(page, site.server, viewer.token);
    const dialogs = collectDialogs(page);
    const sentHome = page.waitForURL(site.server.url + '/');
    await page.goto(site.server.url + route);
    assert.equal(await waitForDialog(dialogs, 1), 'You do not have permission to access this page');
    await sentHome;
    assert.equal(dialogs.length, 1);
    await page.close();
  }
});

test('saving a role keeps the codes that the catalogue shows no box for', async () => {
  // Every permission the server checks has its box; a code of another server's has none.
  const operatorCodes = ['datasource:view', 'datasource:manage', 'dataset:view', 'dataset:manage',
    'template:view', 'template:manage', 'report:view', 'report:run'];
  dbRun("UPDATE roles SET permissions=? WHERE name='operator'", [JSON.stringify([...operatorCodes, 'audit:export'])]);
  const page = await signedInPage(site, '/roles');
  const row = page.locator('#roleTableBody tr', { has: page.locator('td:nth-child(2)', { hasText: /^operator$/ }) });
  await row.waitFor();
  assert.deepEqual((await cells(row)).slice(1, 6),
    ['operator', 'Operator', 'System initialized role', '9', 'Yes']);
  assert.equal(await row.locator('button[title="Delete"]').isDisabled(), true);

  await row.locator('button[title="Edit"]').click();
  await page.waitForSelector('#roleModal.show');
  assert.equal(await page.textContent('#roleModalTitle'), 'Edit Role');
  const groups = await page.locator('#permGroups > div > .fw-bold').allTextContents();
  assert.deepEqual(groups, ['Data Sources', 'Data Sets', 'Templates', 'Reports', 'System']);
  const ticked = await page.$$eval('#permGroups input:checked', (boxes) => boxes.map((b) => b.value));
  assert.deepEqual(ticked, operatorCodes);
  await page.uncheck('#permGroups input[value="datasource:manage"]');
  await page.check('#permGroups input[value="user:manage"]');
  await page.fill('#rDesc', 'Runs reports');
  await screenshot(page, 'admin-roles-edit');
  await saveDialog(page, '#roleModal', '#saveRoleBtn');
  await page.waitForFunction(() => [...document.querySelectorAll('#roleTableBody tr')]
    .some((tr) => tr.cells[1].textContent === 'operator' && tr.cells[3].textContent === 'Runs reports'));
  const [stored] = dbRows(site.server, "SELECT permissions, description FROM roles WHERE name='operator'");
  assert.deepEqual(JSON.parse(stored.permissions), ['datasource:view', 'dataset:view', 'dataset:manage',
    'template:view', 'template:manage', 'report:view', 'report:run', 'user:manage', 'audit:export']);

  // "New Role" after an edit starts empty and creates a new role.
  await page.click('#newRoleBtn');
  await page.waitForSelector('#roleModal.show');
  assert.equal(await page.textContent('#roleModalTitle'), 'New Role');
  assert.equal(await page.inputValue('#rName'), '');
  assert.equal(await page.locator('#permGroups input:checked').count(), 0);
  await page.fill('#rName', 'auditor');
  await page.check('#permGroups input[value="dataset:view"]');
  await saveDialog(page, '#roleModal', '#saveRoleBtn');
  await page.locator('#roleTableBody td:nth-child(2)', { hasText: /^auditor$/ }).waitFor();
  const [auditor] = dbRows(site.server, "SELECT display_name, permissions, is_system FROM roles WHERE name='auditor'");
  assert.deepEqual(auditor, { display_name: '', permissions: '["dataset:view"]', is_system: 0 });
  assert.equal(dbRows(site.server, "SELECT permissions FROM roles WHERE name='operator'")[0].permissions,
    stored.permissions);
  assert.deepEqual(unexpectedErrors(page), []);
  await page.close();
});

// The viewer's report grants, stored where the companion-app routes read them.
function grantToViewer(reportIds) {
  const viewer = dbRows(site.server, "SELECT id FROM roles WHERE name='viewer'")[0].id;
  for (const id of reportIds) dbRun('INSERT INTO role_reports(role_id, report_id) VALUES (?,?)', [viewer, id]);
}

test('the permissions page groups the templates, counts the ticks and saves them', async () => {
  dbRun("INSERT INTO report_groups(id,name,sort_order) VALUES (51,'B',2),(52,'A',1)");
  const ids = {};
  for (const [name, group, app] of [['b2', 51, ''], ['b1', 51, 'Bee one'], ['a1', 52, ''], ['loose', 0, ''], ['z', 0, '']]) {
    dbRun('INSERT INTO report_templates(name,file_name,file_path,group_id,app_name,owner_id) VALUES (?,?,?,?,?,?)',
      [name, name + '.txt', '/nowhere/' + name + '.txt', group, app, 0]);
    ids[name] = dbRows(site.server, 'SELECT id FROM report_templates WHERE name=?', [name])[0].id;
  }
  const page = await signedInPage(site, '/permissions');
  grantToViewer([ids.b1, ids.loose]);
  // The first load went to the server before the grants above were stored.
  page.errors.length = 0;
  await page.reload();
  const dialogs = collectDialogs(page);
  await page.locator('#userListPanel .role-item').first().waitFor();
  assert.equal(await page.textContent('#userCount'), String(await page.locator('#userListPanel .role-item').count()));
  await page.fill('#roleSearch', 'view');
  assert.equal(await page.textContent('#userCount'), '1');
  await page.fill('#roleSearch', 'nothing-like-this');
  assert.equal((await page.textContent('#userListPanel')).trim(), 'No matching roles');
  await page.fill('#roleSearch', '');

  await page.locator('#userListPanel .role-item', { hasText: 'Viewer' }).click();
  await page.locator('#checkedTotal').waitFor();
  assert.match(await page.textContent('#permTitle'), /^ViewerReport Permissions \(by role\)$/);
  // The demo content seeded at first start brings a group of its own; the expected headers
  // follow the stored groups' order, with the ungrouped templates last.
  const stored = dbRows(site.server, 'SELECT g.id, g.name, COUNT(t.id) AS n FROM report_groups g '
    + 'JOIN report_templates t ON t.group_id=g.id GROUP BY g.id ORDER BY g.sort_order, g.id');
  const grantedIn = { 51: 1, 52: 0 };
  const expectedHeaders = stored.map((g) => `${g.name} (${grantedIn[g.id] || 0}/${g.n})`);
  const total = dbRows(site.server, 'SELECT COUNT(*) AS n FROM report_templates')[0].n;
  const headers = await page.$$eval('#permBody .group-header', (hs) =>
    hs.map((h) => `${h.querySelector('strong').textContent} ${h.querySelector('.group-count').textContent}`));
  assert.deepEqual(headers, [...expectedHeaders, 'Ungrouped (1/2)']);
  assert.ok(headers.indexOf('A (0/1)') < headers.indexOf('B (1/2)'));
  const labelsOf = (gid) => page.$$eval(`#permBody .group-header[data-group-id="${gid}"] + .group-list label`,
    (ls) => ls.map((l) => l.textContent));
  assert.deepEqual(await labelsOf(51), ['b1Bee one', 'b2']);
  assert.deepEqual(await labelsOf(0), ['loose', 'z']);
  assert.equal(await page.textContent('#checkedTotal'), '2');
  assert.match(await page.textContent('.perm-summary'), new RegExp(`^Assigned 2 / ${total} reports`));

  const groupButton = async (gid, text) => {
    const header = page.locator(`#permBody .group-header[data-group-id="${gid}"]`);
    await header.hover();
    await header.locator('button', { hasText: text }).click();
  };
  await groupButton(51, 'Select All');
  assert.equal(await page.textContent('#checkedTotal'), '3');
  await groupButton(0, 'Invert');
  assert.equal(await page.textContent('#checkedTotal'), '3');
  await groupButton(52, 'Select All');
  assert.equal(await page.textContent('#checkedTotal'), '4');
  await page.locator('.perm-summary button', { hasText: 'Invert' }).click();
  assert.equal(await page.textContent('#checkedTotal'), String(total - 4));
  await page.locator('.perm-summary button', { hasText: 'Invert' }).click();
  const ticked = await page.$$eval('#permBody input.report-box:checked', (bs) => bs.map((b) => Number(b.value)));
  assert.deepEqual(ticked, [ids.a1, ids.b1, ids.b2, ids.z]);
  // The headers keep the counts drawn when the role was chosen.
  assert.equal(await page.textContent('#permBody .group-header[data-group-id="52"] .group-count'), '(0/1)');
  const groupB = page.locator('#permBody .group-header[data-group-id="51"]');
  await groupB.click();
  assert.equal(await page.locator('#permBody .group-header[data-group-id="51"] + .group-list').isVisible(), false);
  await groupB.click();
  await screenshot(page, 'admin-permissions');

  await page.click('#saveBtn');
  await page.waitForFunction(() => document.getElementById('saveBtn').textContent.trim() === 'Saved');
  const viewer = dbRows(site.server, "SELECT id FROM roles WHERE name='viewer'")[0].id;
  const grants = dbRows(site.server, 'SELECT report_id FROM role_reports WHERE role_id=? ORDER BY report_id', [viewer]);
  assert.deepEqual(grants.map((g) => g.report_id), [ids.a1, ids.b1, ids.b2, ids.z].sort((a, b) => a - b));
  assert.equal(dialogs.length, 0);
  assert.deepEqual(unexpectedErrors(page), []);
  await page.close();
});

test('settings outside their bounds are refused with the server text and stop the save', async () => {
  const page = await signedInPage(site, '/settings');
  const dialogs = collectDialogs(page);
  await page.locator('#saveSettingsBtn').waitFor();
  const labels = await page.$$eval('#settingsArea label', (ls) => ls.map((l) => l.textContent));
  assert.deepEqual(labels, ['Data preview timeout (seconds)', 'Max preview rows (0 = show all)',
    'Report run timeout (seconds)', 'Max query result size (MB)']);
  assert.equal(await page.inputValue('#setting_run_timeout'), '600');
  assert.equal(await page.inputValue('#setting_preview_timeout'), '120');
  assert.equal(await page.getAttribute('#setting_preview_timeout', 'min'), '10');
  assert.equal(await page.getAttribute('#setting_preview_max_rows', 'max'), '100000');
  assert.equal(await page.inputValue('#setting_query_result_max_mb'), '100');
  assert.equal(await page.getAttribute('#setting_query_result_max_mb', 'min'), '1');
  assert.equal(await page.getAttribute('#setting_query_result_max_mb', 'max'), '4096');
  assert.match(await page.textContent('#settingsArea'), /Default: 120/);

  await page.fill('#setting_preview_timeout', '5');
  await page.fill('#setting_preview_max_rows', '7');
  await page.click('#saveSettingsBtn');
  assert.equal(await waitForDialog(dialogs, 1), 'Save failed: Value cannot be less than 10');
  assert.deepEqual(dbRows(site.server, "SELECT key FROM settings WHERE key LIKE 'preview_%'"), []);

  await page.fill('#setting_preview_timeout', '300');
  await page.click('#saveSettingsBtn');
  await page.waitForFunction(() => {
    const button = document.getElementById('saveSettingsBtn');
    return button.textContent.trim() === 'Saved' && button.disabled;
  });
  await screenshot(page, 'admin-settings-saved');
  const stored = dbRows(site.server, "SELECT key, value FROM settings WHERE key LIKE 'preview_%' ORDER BY key");
  assert.deepEqual(stored, [{ key: 'preview_max_rows', value: '7' }, { key: 'preview_timeout', value: '300' }]);
  await page.waitForFunction(() => !document.getElementById('saveSettingsBtn').disabled);
  const errors = unexpectedErrors(page).filter((e) => !/400.*\/api\/settings\/preview_timeout$/.test(e));
  assert.deepEqual(errors, []);
  await page.close();
});

test('a double click on a new role\'s Save sends it once', async () => {
  const page = await signedInPage(site, '/roles');
  const dialogs = collectDialogs(page);
  await page.locator('#roleTableBody tr').first().waitFor();
  await page.click('#newRoleBtn');
  await page.waitForSelector('#roleModal.show');
  await page.fill('#rName', 'twice');
  const row = page.locator('#roleTableBody td:nth-child(2)', { hasText: /^twice$/ });
  const saves = await doubleClickRequests(page, '#saveRoleBtn',
    (r) => r.method() === 'POST' && r.url().endsWith('/api/roles'), () => row.waitFor());
  assert.equal(saves.length, 1);
  assert.equal(dbRows(site.server, "SELECT id FROM roles WHERE name='twice'").length, 1);
  assert.deepEqual(dialogs, [], 'no second save is refused as a duplicate');
  assert.deepEqual(unexpectedErrors(page), []);
  await page.close();
});
