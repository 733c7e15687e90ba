// Buttons that say what they do: one registration per double click, one text at a time in the
// run dialog, a run dialog that cannot send when the parameters could not be read, and buttons
// the caller's permissions can never use kept in the page but disabled, their titles naming the
// permission.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { dialogOpenedBy, fetchReusing, openPage, openSite, screenshot, unexpectedErrors } from './lib.mjs';
import { addViewer, collectDialogs, dbRows, dbRun, signedInPage, sqliteFile } from './session.mjs';

let site;
let folder;
let viewer;
let operator;
before(async () => {
  site = await openSite();
  folder = fs.mkdtempSync(path.join(os.tmpdir(), 'tbn-button-states-'));
  viewer = await addViewer(site.server, site.admin.token, 'viewer');
  operator = await addViewer(site.server, site.admin.token, 'operator');
  const roles = await api('GET', '/api/roles');
  const role = roles.body.data.find((r) => r.name === 'operator');
  const id = dbRows(site.server, 'SELECT id FROM users WHERE username=?', ['operator'])[0].id;
  const changed = await api('PUT', `/api/users/${id}`, { role_id: role.id });
  assert.equal(changed.status, 200, JSON.stringify(changed.body));
});
after(async () => {
  await site?.close();
  if (folder) fs.rmSync(folder, { recursive: true, force: true });
});

function api(method, route, json) {
  return site.server.api(method, route, { token: site.admin.token, json });
}

async function upload(name, fileName, content) {
  const form = new FormData();
  form.append('name', name);
  form.append('file', new Blob([content]), fileName);
  const answer = await fetchReusing(`${site.server.url}/api/templates/upload`,
    { method: 'POST', headers: { Authorization: `Bearer ${site.admin.token}` }, body: form });
  assert.equal(answer.status, 200, await answer.clone().text());
  return (await answer.json()).data;
}

// Holds the first request to `pattern` until release() is called; later ones pass.
async function holdFirst(page, pattern) {
  let release;
  const released = new Promise((resolve) => { release = resolve; });
  let reached;
  const arrived = new Promise((resolve) => { reached = resolve; });
  const seen = [];
  await page.route(pattern, async (route) => {
    seen.push(route.request());
    if (seen.length > 1) return route.continue();
    reached();
    await released;
    return route.continue();
  });
  return { arrived, release, seen };
}

test('a double click on Register, or Enter and a click, sends one registration and shows its message', async () => {
  const page = await openPage(site.browser);
  await page.goto(`${site.server.url}/login`);
  await page.click('#tabRegBtn');
  const ways = [
    { name: 'twice', act: () => page.dblclick('#registerBtn') },
    { name: 'entered', act: async () => { await page.press('#rPassword2', 'Enter'); await page.click('#registerBtn', { force: true }); } },
  ];
  for (const way of ways) {
    await page.fill('#rUsername', way.name);
    await page.fill('#rPassword', 'same-pw-1');
    await page.fill('#rPassword2', 'same-pw-1');
    const held = await holdFirst(page, '**/api/auth/register');
    const answered = page.waitForResponse('**/api/auth/register');
    await way.act();
    await held.arrived;
    const disabledMeanwhile = await page.isDisabled('#registerBtn');
    held.release();
    const message = (await (await answered).json()).message;
    await page.waitForFunction(() => !document.getElementById('registerBtn').disabled);
    await page.unroute('**/api/auth/register');
    assert.equal(held.seen.length, 1, `${way.name}: one request`);
    assert.equal(disabledMeanwhile, true, `${way.name}: disabled while it sends`);
    assert.equal(await page.textContent('#okMsg'), message, `${way.name}: the server's message`);
    assert.ok(await page.isHidden('#errMsg'), `${way.name}: no "already exists"`);
    assert.equal(await page.inputValue('#rUsername'), '', `${way.name}: the form is emptied once`);
    assert.equal(await page.isDisabled('#registerBtn'), false, `${way.name}: usable again`);
    assert.equal(dbRows(site.server, 'SELECT id FROM users WHERE username=?', [way.name]).length, 1);
  }
  await screenshot(page, 'buttons-register-once');
  assert.deepEqual(unexpectedErrors(page), []);
  await page.close();
});

test('a report without parameters shows "Generating..." alone while it runs', async () => {
  await upload('Plain note', 'plain.txt', 'Nothing to fill\n');
  const page = await signedInPage(site, '/templates');
  await page.waitForSelector('#tplTableBody a.tpl-name-link:text-is("Plain note")');
  const held = await holdFirst(page, '**/api/reports/run');
  await page.click('#tplTableBody a.tpl-name-link:text-is("Plain note")');
  await held.arrived;
  await page.waitForSelector('#runModal.show');
  // Every visible element of the dialog whose own text is one of the two waiting texts.
  const shown = await page.$$eval('#runModal *', (nodes) => nodes.filter((n) => {
    const own = [...n.childNodes].filter((c) => c.nodeType === 3).map((c) => c.textContent.trim()).join('');
    const box = n.getBoundingClientRect();
    return ['Generating...', 'Querying, please wait...'].includes(own) && box.width > 0 && box.height > 0
      && getComputedStyle(n).visibility !== 'hidden';
  }).map((n) => n.textContent.trim()));
  assert.deepEqual(shown, ['Generating...']);
  await screenshot(page, 'buttons-run-one-text');
  held.release();
  await page.waitForSelector('#viewerModal.show');
  assert.deepEqual(unexpectedErrors(page), []);
  await page.close();
});

test('a template whose file is gone names itself and its file, and OK stays disabled until a readable one', async () => {
  const db = sqliteFile(folder, 'asked.db');
  const source = await api('POST', '/api/datasources', { name: 'Asked source', db_type: 'sqlite', file_path: db });
  const made = await api('POST', '/api/datasets',
    { datasource_id: source.body.data.id, name: 'asked', query_sql: 'SELECT x FROM t WHERE x = |n:integer|' });
  assert.equal(made.status, 200, JSON.stringify(made.body));
  const tpl = await upload('Lost report', 'lost.txt', 'Rows: {% asked %}\n');
  await upload('Asking report', 'ask.txt', 'Rows: {% asked %}\n');
  const file = dbRows(site.server, 'SELECT file_path FROM report_templates WHERE id=?', [tpl.id])[0].file_path;
  fs.rmSync(file);
  const page = await signedInPage(site, '/templates');
  const dialogs = collectDialogs(page);
  await page.waitForSelector('#tplTableBody a.tpl-name-link:text-is("Asking report")');
  const refused = await api('GET', `/api/templates/${tpl.id}/params`);
  assert.ok(refused.status >= 400 && refused.body.detail, JSON.stringify(refused.body));
  await dialogOpenedBy(page, 'runModal', () => page.click('#tplTableBody a.tpl-name-link:text-is("Lost report")'));
  assert.equal(await page.textContent('#paramFailure'),
    `Failed to load parameters of "Lost report" (template file lost.txt): ${refused.body.detail}`);
  assert.equal(await page.isVisible('#btnRun'), true);
  assert.equal(await page.isDisabled('#btnRun'), true);
  await screenshot(page, 'buttons-missing-template');
  await page.click('#btnRunCancel');
  await page.waitForSelector('#runModal', { state: 'hidden' });

  await dialogOpenedBy(page, 'runModal', () => page.click('#tplTableBody a.tpl-name-link:text-is("Asking report")'));
  assert.equal(await page.locator('#paramArea [data-param-name="n"]').count(), 1);
  assert.equal(await page.isDisabled('#btnRun'), false, 'the next dialog can send');
  assert.equal(await page.getAttribute('#btnRun', 'title'), null);
  assert.deepEqual(dialogs, []);
  assert.deepEqual(unexpectedErrors(page).filter((e) => !e.includes(`/api/templates/${tpl.id}/params`)), []);
  await page.close();
});

test('buttons the caller may never use stay in the page, disabled, their titles naming the permission', async () => {
  // Rows the viewer owns, so that its lists hold row buttons.
  const db = sqliteFile(folder, 'viewer.db');
  const source = await api('POST', '/api/datasources', { name: 'Viewer source', db_type: 'sqlite', file_path: db });
  const dataset = await api('POST', '/api/datasets',
    { datasource_id: source.body.data.id, name: 'viewer_rows', query_sql: 'SELECT x FROM t' });
  const tpl = await upload('Viewer report', 'viewer.txt', 'Plain\n');
  await api('POST', '/api/report_groups', { name: 'Viewer group', sort_order: 0 });
  const alias = await api('POST', '/api/aliases', { name: 'viewer_total', expansion: 'viewer_rows.sum(x)' });
  assert.equal(alias.status, 200, JSON.stringify(alias.body));
  const viewerId = dbRows(site.server, 'SELECT id FROM users WHERE username=?', ['viewer'])[0].id;
  dbRun(site.server, 'UPDATE datasource_configs SET owner_id=? WHERE id=?', [viewerId, source.body.data.id]);
  dbRun(site.server, 'UPDATE datasets SET owner_id=? WHERE id=?', [viewerId, dataset.body.data.id]);
  dbRun(site.server, 'UPDATE report_templates SET owner_id=? WHERE id=?', [viewerId, tpl.id]);

  const cases = [
    { route: '/datasources', row: '#dsTableBody tr', buttons: ['#newDsBtn', 'Edit', 'Delete', 'Test Connection'],
      permission: 'datasource:manage' },
    { route: '/datasets', row: '#dsTableBody tr', buttons: ['#newDsBtn', 'Edit', 'Delete'], permission: 'dataset:manage' },
    { route: '/templates', row: '#tplTableBody tr', buttons: ['#uploadBtn', 'Replace Template File', 'Edit', 'Delete'],
      permission: 'template:manage', also: { Run: 'report:run', '#tplTableBody a.tpl-name-link': 'report:run' } },
    { route: '/aliases', row: '#aliasTableBody tr', buttons: ['#newAliasBtn', 'Edit', 'Delete'], permission: 'template:manage' },
    { route: '/report_groups', row: '#groupList .group-item', buttons: ['#newGroupBtn', 'Edit', 'Delete'],
      permission: 'template:manage' },
  ];
  // The state of a button: a page button (or a link pressed as one) by its selector, a row button by
  // its title in the first row. A link is disabled as screen readers are told.
  const stateOf = (page, c, button) => page.evaluate(({ rowSelector, name }) => {
    const row = document.querySelector(rowSelector);
    const node = name.startsWith('#') ? document.querySelector(name)
      : [...row.querySelectorAll('button')].find((b) => b.title.startsWith(name));
    const disabled = node.tagName === 'BUTTON' ? node.disabled : node.getAttribute('aria-disabled') === 'true';
    return { disabled, title: node.title };
  }, { rowSelector: c.row, name: button });
  const titled = (button, permission) => (button.startsWith('#') ? `Needs the permission ${permission}`
    : `${button} (Needs the permission ${permission})`);
  for (const c of cases) {
    const page = await signedInPage(site, c.route, viewer.token);
    await page.waitForSelector(c.row);
    await page.waitForFunction((name) => (name.startsWith('#') ? document.querySelector(name).disabled : true),
      c.buttons[0]);
    const needs = { ...Object.fromEntries(c.buttons.map((b) => [b, c.permission])), ...c.also };
    for (const [button, permission] of Object.entries(needs)) {
      assert.deepEqual(await stateOf(page, c, button), { disabled: true, title: titled(button, permission) },
        `${c.route} ${button}`);
    }
    await screenshot(page, `buttons-viewer${c.route.replace('/', '-')}`);
    if (c.route === '/templates') {
      // The disabled name opens nothing, by a click or from the keyboard, and asks nothing: requests
      // are seen in the order the page starts them, so any would come before a last one sent after.
      const asked = [];
      page.on('request', (r) => { if (!r.url().endsWith('/api/auth/me')) asked.push(r.url()); });
      await page.click('#tplTableBody a.tpl-name-link', { force: true });
      await page.focus('#tplTableBody a.tpl-name-link');
      await page.keyboard.press('Enter');
      await page.keyboard.press(' ');
      const last = page.waitForRequest('**/api/auth/me');
      await page.evaluate(() => { window.pageKit.request('/api/auth/me'); });
      await last;
      assert.deepEqual(asked, []);
      assert.equal(await page.isVisible('#runModal'), false);
    }
    assert.deepEqual(unexpectedErrors(page), []);
    await page.close();

    // The same buttons are usable for the administrator (a superuser passes every check).
    const admin = await signedInPage(site, c.route);
    await admin.waitForSelector(c.row);
    await admin.evaluate(() => window.pageKit.request('/api/auth/me'));
    for (const button of Object.keys(needs)) {
      const state = await stateOf(admin, c, button);
      assert.equal(state.disabled, false, `admin ${c.route} ${button}`);
      assert.doesNotMatch(state.title, /Needs the permission/);
    }
    await admin.close();
  }

  // Settings: an Operator may read them but not save them; the Viewer's Preview stays usable.
  const settings = await signedInPage(site, '/settings', operator.token);
  await settings.waitForSelector('#saveSettingsBtn');
  await settings.waitForFunction(() => document.getElementById('saveSettingsBtn').disabled, null);
  assert.equal(await settings.getAttribute('#saveSettingsBtn', 'title'), 'Needs the permission user:manage');
  await screenshot(settings, 'buttons-operator-settings');
  await settings.close();
  const datasets = await signedInPage(site, '/datasets', viewer.token);
  await datasets.waitForSelector('#newDsBtn[disabled]');
  assert.equal(await datasets.isDisabled('#dsTableBody tr button[title="Preview"]'), false);
  await datasets.close();
});
