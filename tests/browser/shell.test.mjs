// The sign-in page and the shell every other page shares: redirects, navigation, profile dialog.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';

import { launchBrowser, openPage, openSite, screenshot, startServer, storeToken, unexpectedErrors } from './lib.mjs';
import { addViewer, dbRows, signedInPage } from './session.mjs';

let site;
let viewer;
before(async () => {
  site = await openSite();
  viewer = await addViewer(site.server, site.admin.token, '<b>viewer</b>');
});
after(async () => { await site?.close(); });

const storedToken = (page) => page.evaluate(() => localStorage.getItem('tabulon_token'));

test('sign-in with a wrong password keeps an earlier token, then the right one signs in', async () => {
  const { server, admin } = site;
  const page = await openPage(site.browser);
  await page.goto(`${server.url}/login`);
  assert.equal(await page.title(), 'Login - Tabulon Online');
  await page.evaluate(() => localStorage.setItem('tabulon_token', 'earlier-token'));

  const refused = await server.api('POST', '/api/auth/login',
    { json: { username: admin.username, password: 'wrong' } });
  await page.fill('#username', admin.username);
  await page.fill('#password', 'wrong');
  await page.click('#loginBtn');
  await page.waitForSelector('#errMsg:not(.d-none)');
  assert.equal(await page.textContent('#errMsg'), refused.body.detail);
  assert.ok(await page.isHidden('#okMsg'));
  assert.equal(await storedToken(page), 'earlier-token');
  await screenshot(page, 'login-refused');
  assert.deepEqual(unexpectedErrors(page).filter((e) => !e.includes('/api/auth/login')), []);

  await page.fill('#password', admin.password);
  await Promise.all([page.waitForURL(`${server.url}/`), page.press('#password', 'Enter')]);
  const token = await storedToken(page);
  assert.notEqual(token, 'earlier-token');
  const me = await server.api('GET', '/api/auth/me', { token });
  assert.equal(me.status, 200);
  assert.equal(me.body.user.username, admin.username);
  await page.close();
});

test('the first registration lands on the sign-in tab with its name filled in', async () => {
  const server = await startServer();
  const browser = await launchBrowser();
  try {
    const page = await openPage(browser);
    await page.goto(`${server.url}/login`);
    await page.click('#tabRegBtn');
    // The note says what the first registration gives, for the tab switch that follows it.
    assert.equal((await page.textContent('#paneRegister p.small')).trim(),
      'The first registered account becomes the Super Administrator and can sign in right away. All later '
      + 'accounts must be approved and enabled by the Super Administrator under User Management before they can sign in.');
    await screenshot(page, 'login-register-tab');
    await page.fill('#rUsername', ' first ');
    await page.fill('#rPassword', 'first-pw');
    await page.fill('#rPassword2', 'first-pw');
    const [sent] = await Promise.all([page.waitForRequest('**/api/auth/register'), page.click('#registerBtn')]);
    assert.deepEqual(sent.postDataJSON(), { username: 'first', display_name: '', password: 'first-pw' });
    await page.waitForSelector('#okMsg:not(.d-none)');
    assert.ok(await page.isVisible('#paneLogin'));
    assert.ok(await page.isHidden('#paneRegister'));
    assert.equal(await page.inputValue('#username'), 'first');
    assert.equal(await page.evaluate(() => document.activeElement.id), 'password');
    assert.match(await page.textContent('#okMsg'), /Super/, 'the server\'s own message is shown');
    assert.deepEqual(dbRows(server, 'SELECT username, is_active, is_superuser FROM users'),
      [{ username: 'first', is_active: 1, is_superuser: 1 }]);

    // The sign-in sends the name as typed, spaces included.
    await page.fill('#username', ' first ');
    await page.fill('#password', 'first-pw');
    const [login] = await Promise.all([page.waitForRequest('**/api/auth/login'), page.click('#loginBtn')]);
    assert.deepEqual(login.postDataJSON(), { username: ' first ', password: 'first-pw' });
    await screenshot(page, 'login-first-registration');
    await page.close();
  } finally {
    await browser.close();
    await server.stop();
  }
});

test('registration checks its fields in order, trims the name and waits for approval', async () => {
  const { server } = site;
  const page = await openPage(site.browser);
  await page.goto(`${server.url}/login`);
  await page.click('#tabRegBtn');
  assert.ok(await page.isVisible('#paneRegister'));
  assert.ok(await page.isHidden('#paneLogin'));
  const cases = [
    { user: '   ', pwd: 'a', pwd2: 'a', expected: 'Please enter a username' },
    { user: 'newbie', pwd: '', pwd2: '', expected: 'Please enter a password' },
    { user: 'newbie', pwd: 'one-pw', pwd2: 'two-pw', expected: 'The two passwords do not match' },
  ];
  for (const c of cases) {
    await page.fill('#rUsername', c.user);
    await page.fill('#rPassword', c.pwd);
    await page.fill('#rPassword2', c.pwd2);
    await page.click('#registerBtn');
    assert.equal(await page.textContent('#errMsg'), c.expected, JSON.stringify(c));
    assert.ok(await page.isVisible('#errMsg'));
  }
  assert.deepEqual(dbRows(server, 'SELECT id FROM users WHERE username LIKE ?', ['%newbie%']), []);

  await page.fill('#rUsername', '  newbie  ');
  await page.fill('#rDisplay', '  New Bie ');
  await page.fill('#rPassword', 'same-pw');
  await page.fill('#rPassword2', 'same-pw');
  await page.press('#rPassword2', 'Enter');
  await page.waitForSelector('#okMsg:not(.d-none)');
  assert.ok(await page.isHidden('#errMsg'));
  assert.ok(await page.isVisible('#paneRegister'), 'a registration needing approval stays on its tab');
  for (const id of ['#rUsername', '#rDisplay', '#rPassword', '#rPassword2']) {
    assert.equal(await page.inputValue(id), '', id);
  }
  const stored = dbRows(server, 'SELECT username, display_name, is_active FROM users WHERE username LIKE ?',
    ['%newbie%']);
  assert.deepEqual(stored, [{ username: 'newbie', display_name: 'New Bie', is_active: 0 }]);
  const registered = await server.api('POST', '/api/auth/register',
    { json: { username: 'other', display_name: '', password: 'x' } });
  assert.equal(await page.textContent('#okMsg'), registered.body.message);
  await screenshot(page, 'login-registered');
  assert.deepEqual(unexpectedErrors(page), []);
  await page.close();
});

test('a page opened without a token or with a refused one ends on the sign-in page', async () => {
  const { server } = site;
  for (const { token, route } of [
    { token: null, route: '/datasources' },
    { token: 'not-a-token', route: '/aliases' },
    { token: 'not-a-token', route: '/datasets' },
  ]) {
    const page = await openPage(site.browser);
    // The browser profile is shared by the file's tests, so an earlier token is removed first.
    await storeToken(page, server, token ?? '');
    if (!token) await page.evaluate(() => localStorage.removeItem('tabulon_token'));
    await page.goto(server.url + route);
    await page.waitForURL(`${server.url}/login`);
    assert.equal(await storedToken(page), null, route);
    await page.close();
  }
});

test('navigation shows the administration entries only with their permissions', async () => {
  const expected = ['Home', 'Data Sources', 'Data Sets', 'Reports', 'Groups', 'Markers', 'Permissions',
    'Messages', 'Users', 'Roles'];
  for (const { user, admin } of [{ user: site.admin, admin: true }, { user: viewer, admin: false }]) {
    const page = await signedInPage(site, '/datasources', user.token);
    await page.waitForFunction((name) => document.getElementById('navUser').textContent === name,
      user.username);
    const entries = await page.$$eval('#navAuth a', (links) =>
      links.map((a) => ({ text: a.textContent.trim(), href: a.getAttribute('href'),
        shown: a.offsetParent !== null })));
    assert.deepEqual(entries.map((e) => e.text), expected);
    for (const entry of entries) {
      const guarded = entry.text === 'Users' || entry.text === 'Roles';
      assert.equal(entry.shown, !guarded || admin, `${entry.text} for ${user.username}`);
    }
    assert.equal(await page.getAttribute('#navProfile', 'title'), user.username);
    assert.equal(await page.$$eval('#navUser *', (nodes) => nodes.length), 0, 'the name is text');
    await screenshot(page, admin ? 'shell-nav-admin' : 'shell-nav-viewer');
    assert.deepEqual(unexpectedErrors(page), []);
    await page.close();
  }
});

test('profile dialog saves the display name and checks a password change', async () => {
  const { server } = site;
  const page = await signedInPage(site, '/datasets', viewer.token);
  await page.click('#navProfile');
  await page.waitForSelector('#profileModal.show');
  const profile = await server.api('GET', '/api/auth/profile', { token: viewer.token });
  assert.equal(await page.inputValue('#pfDisplay'), profile.body.display_name ?? '');

  await page.fill('#pfDisplay', 'Vera <Viewer>');
  await page.click('#pfPaneProfile button');
  await page.waitForSelector('#pfMsg.alert-success');
  const saved = await server.api('GET', '/api/auth/profile', { token: viewer.token });
  assert.equal(saved.body.display_name, 'Vera <Viewer>');

  await page.click('#pfTabPassword');
  assert.ok(await page.isHidden('#pfMsg'));
  const message = async () => ({
    text: await page.textContent('#pfMsg'),
    ok: await page.$eval('#pfMsg', (m) => m.classList.contains('alert-success')),
  });
  for (const c of [
    { old: '', pwd: '', pwd2: '', text: 'Please enter your current password' },
    { old: 'x', pwd: '', pwd2: '', text: 'Please enter a new password' },
    { old: 'x', pwd: 'new-pw-1', pwd2: 'new-pw-2', text: 'The two new passwords do not match' },
  ]) {
    await page.fill('#pfOldPwd', c.old);
    await page.fill('#pfNewPwd', c.pwd);
    await page.fill('#pfNewPwd2', c.pwd2);
    await page.click('#pfPanePassword button');
    assert.deepEqual(await message(), { text: c.text, ok: false });
  }

  const wrong = await server.api('POST', '/api/auth/change-password',
    { token: viewer.token, json: { old_password: 'wrong', new_password: 'new-pw-1' } });
  await page.fill('#pfOldPwd', 'wrong');
  await page.fill('#pfNewPwd', 'new-pw-1');
  await page.fill('#pfNewPwd2', 'new-pw-1');
  await page.click('#pfPanePassword button');
  await page.waitForFunction((t) => document.getElementById('pfMsg').textContent === t, wrong.body.detail);
  assert.equal((await message()).ok, false);

  await page.fill('#pfOldPwd', viewer.password);
  await page.click('#pfPanePassword button');
  await page.waitForSelector('#pfMsg.alert-success');
  for (const id of ['#pfOldPwd', '#pfNewPwd', '#pfNewPwd2']) assert.equal(await page.inputValue(id), '', id);
  const login = (password) => server.api('POST', '/api/auth/login', { json: { username: viewer.username, password } });
  assert.equal((await login('new-pw-1')).status, 200);
  assert.equal((await login(viewer.password)).status, 401);
  await screenshot(page, 'shell-profile');
  const unexpected = unexpectedErrors(page).filter((e) => !e.includes('/api/auth/change-password'));
  assert.deepEqual(unexpected, []);

  await Promise.all([page.waitForURL(`${server.url}/login`), page.click('#profileModal button:has-text("Sign Out")')]);
  assert.equal(await storedToken(page), null);
  await page.close();
});

test('apiFetch reports an unreadable failure by its status and a JSON one by its detail', async () => {
  const page = await signedInPage(site, '/datasources');
  await page.route('**/api/probe/*', (route) => {
    const plain = route.request().url().endsWith('/plain');
    return route.fulfill(plain
      ? { status: 500, contentType: 'text/plain', body: 'oops' }
      : { status: 409, contentType: 'application/json', body: '{"detail":"<b>taken</b>"}' });
  });
  const messages = await page.evaluate(async () => Promise.all(['/api/probe/plain', '/api/probe/json'].map(
    (url) => window.apiFetch(url).then(() => 'resolved', (e) => e.message))));
  assert.deepEqual(messages, ['Request failed (500)', '<b>taken</b>']);
  const sent = await page.evaluate(async () => {
    const probe = await window.fetch('/api/auth/me', { headers: { 'X-Probe': '1' } });
    return probe.status;
  });
  assert.equal(sent, 200, 'the wrapper adds the token to a caller header object');
  await page.close();
});
