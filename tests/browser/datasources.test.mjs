// The data-source page: type list, create/edit/save, deletes and the dialog's connection test.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { dialogOpenedBy, openSite, screenshot, unexpectedErrors } from './lib.mjs';
import { collectDialogs, dbRows, doubleClickRequests, signedInPage, sqliteFile as makeSqlite, waitForDialog } from './session.mjs';

const PG_PORT = process.env.TBN_TEST_PG_PORT;

let site;
let fixtureDir;
before(async () => {
  site = await openSite();
  fixtureDir = fs.mkdtempSync(path.join(os.tmpdir(), 'tbn-ds-page-'));
});
after(async () => {
  await site?.close();
  if (fixtureDir) fs.rmSync(fixtureDir, { recursive: true, force: true });
});

// The records the tests made: the demo data source seeded into every fresh server is left out.
const sources = async (token = site.admin.token) =>
  (await site.server.api('GET', '/api/datasources', { token })).body.data
    .filter((s) => s.name !== 'Local SQLite Demo');

const sqliteFile = (name) => makeSqlite(fixtureDir, name);

async function openNewDialog(page) {
  await dialogOpenedBy(page, 'dsModal', () => page.click('#newDsBtn'));
}

test('without the server\'s type list the dialog offers the built-in kinds and their ports', async () => {
  const page = await signedInPage(site, '/datasources');
  await page.route('**/api/datasources/types', (route) => route.fulfill({ status: 500, body: 'down' }));
  await page.reload();
  await page.waitForSelector('#navAuth');
  await openNewDialog(page);
  const options = await page.$$eval('#dsType option', (list) => list.map((o) => o.textContent));
  assert.deepEqual(options, ['MySQL (mysql)', 'MariaDB (mariadb)', 'PostgreSQL (postgresql)', 'SQLite (sqlite)',
    'SQL Server (mssql)', 'Oracle (oracle)', 'DuckDB (duckdb)']);
  assert.equal(await page.inputValue('#dsPort'), '3306');
  for (const { type, port, sqlite } of [
    { type: 'postgresql', port: '5432', sqlite: false },
    { type: 'sqlite', port: '0', sqlite: true },
    { type: 'mssql', port: '1433', sqlite: false },
  ]) {
    await page.selectOption('#dsType', type);
    assert.equal(await page.inputValue('#dsPort'), port, type);
    assert.equal(await page.isVisible('#hostGroup'), !sqlite, type);
    assert.equal(await page.isVisible('#fileGroup'), sqlite, type);
  }
  assert.deepEqual(unexpectedErrors(page).filter((e) => !e.includes('/api/datasources/types')), []);
  await page.close();
});

test('a SQLite data source is tested without leaving a record, saved, edited and searched', async () => {
  const { server } = site;
  const page = await signedInPage(site, '/datasources');
  const dialogs = collectDialogs(page);
  await openNewDialog(page);
  assert.equal(await page.textContent('#modalTitle'), 'New Data Source');
  await page.fill('#dsName', 'Local <sales>');
  await page.selectOption('#dsType', 'sqlite');
  await page.fill('#dsFilePath', sqliteFile('sales.db'));
  await page.fill('#dsDesc', 'kept for the page test');

  // The server refuses a source on its own configuration database; the page shows why.
  const ownDb = path.join(server.dataDir, 'tabulon.db');
  const refused = await server.api('POST', '/api/datasources',
    { token: site.admin.token, json: { name: 'test', db_type: 'sqlite', file_path: ownDb } });
  assert.equal(refused.status, 400);
  const cases = [
    { file: sqliteFile('sales-copy.db'), expected: 'Connection successful' },
    { file: path.join(fixtureDir, 'missing-dir', 'none.db'), expected: 'Connection failed' },
    { file: ownDb, expected: refused.body.detail },
  ];
  for (const [i, c] of cases.entries()) {
    await page.fill('#dsFilePath', c.file);
    await page.click('#testDsBtn');
    assert.equal(await waitForDialog(dialogs, i + 1), c.expected, c.file);
    assert.deepEqual(await sources(), [], 'the temporary record is deleted again');
  }

  await page.click('#saveDsBtn');
  assert.equal(await waitForDialog(dialogs, cases.length + 1), `Save failed: ${refused.body.detail}`);
  assert.deepEqual(await sources(), []);

  const file = sqliteFile('stored.db');
  await page.fill('#dsFilePath', file);
  await page.click('#saveDsBtn');
  await page.locator('#dsTableBody tr', { hasText: 'Local <sales>' }).waitFor();
  const [stored] = await sources();
  assert.equal(stored.name, 'Local <sales>');
  assert.equal(stored.db_type, 'sqlite');
  assert.equal(stored.file_path, file);
  assert.equal(stored.port, 0);
  assert.equal(stored.description, 'kept for the page test');
  const cells = (await page.locator('#dsTableBody tr', { hasText: 'Local <sales>' }).locator('td')
    .allTextContents()).slice(0, 6);
  assert.deepEqual(cells, [String(stored.id), 'Local <sales>', 'sqlite', '-', '-', file]);
  assert.equal(await page.$$eval('#dsTableBody strong *', (nodes) => nodes.length), 0);

  assert.deepEqual(unexpectedErrors(page).filter((e) => !/\b400\b.*\/api\/datasources$/.test(e)), []);
  page.errors.length = 0;

  await page.locator('#dsTableBody tr', { hasText: 'Local <sales>' }).locator('button[title="Edit"]').click();
  await page.waitForSelector('#dsModal.show');
  assert.equal(await page.textContent('#modalTitle'), 'Edit Data Source');
  assert.equal(await page.inputValue('#dsFilePath'), file);
  assert.ok(await page.isHidden('#hostGroup'));
  await page.click('#dsModal .btn-close');
  await page.waitForSelector('#dsModal', { state: 'hidden' });

  await openNewDialog(page);
  assert.equal(await page.textContent('#modalTitle'), 'New Data Source');
  assert.equal(await page.inputValue('#dsName'), '');
  assert.equal(await page.inputValue('#dsFilePath'), '');
  await page.fill('#dsName', 'Remote');
  await page.selectOption('#dsType', 'mysql');
  // The kind's default port arrives first, so that emptying the field is the last word.
  await page.waitForFunction(() => document.querySelector('#dsPort').value === '3306');
  await page.fill('#dsHost', 'db.example');
  await page.fill('#dsPort', '');
  await page.click('#saveDsBtn');
  await page.waitForFunction(() => document.querySelectorAll('#dsTableBody tr').length === 3);
  const remote = (await sources()).find((s) => s.name === 'Remote');
  assert.equal(remote.port, 0, 'an empty port is sent as 0');
  assert.equal((await sources()).length, 2, 'a new dialog after an edit creates a record');

  await page.fill('#searchInput', 'DB.EXAMPLE');
  assert.deepEqual(await page.$$eval('#dsTableBody tr td:nth-child(2)', (t) => t.map((x) => x.textContent)),
    ['Remote']);
  await page.fill('#searchInput', '');

  await screenshot(page, 'datasources-list');
  assert.deepEqual(unexpectedErrors(page), []);
  await page.close();
});

test('a refused delete says why and the row stays; an allowed one removes it', async () => {
  const { server, admin } = site;
  const created = await server.api('POST', '/api/datasources', {
    token: admin.token, json: { name: 'Guarded', db_type: 'sqlite', file_path: sqliteFile('guarded.db') } });
  const id = created.body.data.id;
  // A data set that uses the record makes the configuration database refuse its deletion.
  const dataset = await server.api('POST', '/api/datasets',
    { token: admin.token, json: { name: 'uses guarded', datasource_id: id, query_sql: 'SELECT 1' } });
  assert.equal(dataset.status, 200);

  const page = await signedInPage(site, '/datasources');
  const dialogs = collectDialogs(page);
  const row = page.locator('#dsTableBody tr', { hasText: 'Guarded' });
  await row.locator('button[title="Delete"]').click();
  assert.equal(await waitForDialog(dialogs, 1), 'Delete this data source?');
  const refusal = await waitForDialog(dialogs, 2);
  assert.ok((await sources()).some((s) => s.id === id), 'the record is still stored');
  const again = await server.api('DELETE', `/api/datasources/${id}`, { token: admin.token });
  assert.ok(again.status >= 400);
  assert.equal(refusal, `Failed to delete: ${again.body.detail}`);
  assert.ok(await row.isVisible());
  await screenshot(page, 'datasources-delete-refused');
  assert.deepEqual(unexpectedErrors(page).filter((e) => !e.includes(`/api/datasources/${id}`)), []);

  await server.api('DELETE', `/api/datasets/${dataset.body.data.id}`, { token: admin.token });
  await row.locator('button[title="Delete"]').click();
  await row.waitFor({ state: 'detached' });
  assert.ok(!(await sources()).some((s) => s.id === id));
  assert.equal(dialogs.length, 3, 'an allowed delete raises no alert');
  await page.close();
});

test('a stored record with an unusual kind is shown with its kind selected', async () => {
  const { server, admin } = site;
  const created = await server.api('POST', '/api/datasources',
    { token: admin.token, json: { name: 'Legacy', db_type: 'SQLServer', host: 'mssql.example', port: 1433 } });
  const page = await signedInPage(site, '/datasources');
  await page.locator('#dsTableBody tr', { hasText: 'Legacy' }).locator('button[title="Edit"]').click();
  await page.waitForSelector('#dsModal.show');
  assert.equal(await page.inputValue('#dsType'), 'mssql');
  assert.equal(await page.inputValue('#dsPort'), '1433', 'filling an edit keeps the stored port');
  await server.api('DELETE', `/api/datasources/${created.body.data.id}`, { token: admin.token });
  await page.close();
});

test('a PostgreSQL record edited with the password left empty is tested and saved with its password',
  { skip: !PG_PORT && 'TBN_TEST_PG_PORT is not set' }, async () => {
    const { server, admin } = site;
    const created = await server.api('POST', '/api/datasources', { token: admin.token, json: {
      name: 'Warehouse', db_type: 'postgresql', host: '127.0.0.1', port: Number(PG_PORT),
      user: 'tbn_test', password: 'tbn_test_pw', database: 'tbn_test' } });
    const id = created.body.data.id;
    const storedRow = () => dbRows(server, 'SELECT * FROM datasource_configs WHERE id=?', [id])[0];
    const before = storedRow();
    const count = () => dbRows(server, 'SELECT COUNT(*) AS n FROM datasource_configs')[0].n;
    const countBefore = count();

    const page = await signedInPage(site, '/datasources');
    const dialogs = collectDialogs(page);
    await page.locator('#dsTableBody tr', { hasText: 'Warehouse' }).locator('button[title="Edit"]').click();
    await page.waitForSelector('#dsModal.show');
    assert.equal(await page.inputValue('#dsPassword'), '');
    assert.equal(await page.inputValue('#dsPort'), PG_PORT);
    await page.click('#testDsBtn');
    assert.equal(await waitForDialog(dialogs, 1), 'Connection successful');
    assert.deepEqual(storedRow(), before, 'the test leaves the stored row unchanged');
    assert.equal(count(), countBefore);

    // A changed connection field is tested on a temporary record, which has no password.
    await page.fill('#dsDatabase', 'postgres');
    await page.click('#testDsBtn');
    assert.equal(await waitForDialog(dialogs, 2), 'Connection failed');
    assert.equal(count(), countBefore, 'the temporary record is deleted again');
    await page.fill('#dsDatabase', 'tbn_test');

    await page.fill('#dsDesc', 'edited in the browser');
    await page.click('#saveDsBtn');
    await page.waitForSelector('#dsModal', { state: 'hidden' });
    const after = storedRow();
    assert.equal(after.description, 'edited in the browser');
    assert.equal(after.password, before.password, 'an empty password field keeps the stored one');
    await page.locator('#dsTableBody tr', { hasText: 'Warehouse' }).locator('button[title="Test Connection"]').click();
    assert.equal(await waitForDialog(dialogs, 3), 'Connection successful');
    await screenshot(page, 'datasources-postgres');
    assert.deepEqual(unexpectedErrors(page), []);
    await page.close();
  });

test('a double click on Save adds one data source, and one on Delete sends one request', async () => {
  const page = await signedInPage(site, '/datasources');
  const dialogs = collectDialogs(page);
  await openNewDialog(page);
  await page.fill('#dsName', 'Clicked twice');
  await page.selectOption('#dsType', 'sqlite');
  await page.fill('#dsFilePath', sqliteFile('twice.db'));
  const row = page.locator('#dsTableBody tr', { hasText: 'Clicked twice' });
  const saves = await doubleClickRequests(page, '#saveDsBtn',
    (r) => r.method() === 'POST' && r.url().endsWith('/api/datasources'), () => row.waitFor());
  assert.equal(saves.length, 1);
  assert.equal((await sources()).filter((s) => s.name === 'Clicked twice').length, 1);
  assert.equal(await row.count(), 1);
  await page.waitForSelector('#dsModal', { state: 'hidden' });

  const deletes = await doubleClickRequests(page, '#dsTableBody tr:has-text("Clicked twice") button[title="Delete"]',
    (r) => r.method() === 'DELETE', () => row.waitFor({ state: 'detached' }));
  assert.equal(deletes.length, 1);
  assert.deepEqual(dialogs, ['Delete this data source?']);
  assert.equal((await sources()).filter((s) => s.name === 'Clicked twice').length, 0);
  assert.deepEqual(unexpectedErrors(page), []);
  await page.close();
});
