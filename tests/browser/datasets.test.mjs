// The data-set page: records, the parameter dialog and its cache, the data and SQL previews,
// the counts line, the CSV export and the page's own time-out.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { openSite, screenshot, unexpectedErrors } from './lib.mjs';
import { collectDialogs, doubleClickRequests, signedInPage, sqliteFile, waitForDialog } from './session.mjs';

const PARAM_SQL = "SELECT id, region, amount, note FROM sales WHERE region = '|region:select(East,West)|' "
  + 'AND amount >= |minimum:integer| ORDER BY id';
// Counting a few hundred million rows keeps SQLite busy for longer than the page waits.
const SLOW_SQL = 'WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 400000000) '
  + 'SELECT count(*) AS n FROM c';

let site;
let fixtureDir;
let source;
before(async () => {
  site = await openSite();
  fixtureDir = fs.mkdtempSync(path.join(os.tmpdir(), 'tbn-dataset-page-'));
  const file = sqliteFile(fixtureDir, 'sales.db', [
    'c.execute("CREATE TABLE sales(id INTEGER, region TEXT, amount INTEGER, note TEXT)")',
    'c.executemany("INSERT INTO sales VALUES (?,?,?,?)", [(i, "East" if i % 2 else "West", i, '
      + '\'say "hi"\' if i == 11 else None) for i in range(1, 501)])']);
  const created = await site.server.api('POST', '/api/datasources', { token: site.admin.token,
    json: { name: 'Sales DB', db_type: 'sqlite', file_path: file } });
  source = created.body.data;
});
after(async () => {
  await site?.close();
  if (fixtureDir) fs.rmSync(fixtureDir, { recursive: true, force: true });
});

const api = (method, route, json) => site.server.api(method, route, { token: site.admin.token, json });
const datasets = async () => (await api('GET', '/api/datasets')).body.data;

async function createDataset(name, querySql) {
  return (await api('POST', '/api/datasets', { datasource_id: source.id, name, query_sql: querySql })).body.data;
}

async function rowButton(page, name, title) {
  return page.locator('#dsTableBody tr', { hasText: name }).locator(`button[title="${title}"]`);
}

test('a data set with parameters is saved, previewed with cached values and exported', async () => {
  const page = await signedInPage(site, '/datasets');
  const dialogs = collectDialogs(page);
  await page.click('#newDsBtn');
  await page.waitForSelector('#dsModal.show');
  const options = await page.$$eval('#dsSource option', (list) => list.map((o) => o.textContent));
  // The demo data source is seeded into every fresh server.
  assert.deepEqual(options, ['-- Please select --', 'Local SQLite Demo (sqlite)', 'Sales DB (sqlite)']);
  await page.click('#saveDsBtn');
  assert.equal(await waitForDialog(dialogs, 1), 'Please fill in all required fields');
  await page.fill('#dsName', 'Regional sales');
  await page.selectOption('#dsSource', String(source.id));
  await page.fill('#dsSql', PARAM_SQL);
  await page.click('#saveDsBtn');
  await page.waitForSelector('#dsModal', { state: 'hidden' });
  const stored = (await datasets()).find((d) => d.name === 'Regional sales');
  assert.deepEqual([stored.name, stored.datasource_id, stored.query_sql], ['Regional sales', source.id, PARAM_SQL]);
  // The list is read again after the dialog closes; under load its answer can come later.
  const row = page.locator('#dsTableBody tr', { hasText: 'Regional sales' });
  await row.waitFor();
  const cells = (await row.locator('td').allTextContents()).slice(0, 3);
  assert.deepEqual(cells, [String(stored.id), 'Regional sales', 'Sales DB']);

  await (await rowButton(page, 'Regional sales', 'Preview')).click();
  await page.waitForSelector('#paramModal.show');
  const blocks = await page.$$eval('#paramArea [data-param-name]', (controls) => controls.map((c) => ({
    name: c.dataset.paramName, tag: c.tagName, type: c.type,
    options: c.tagName === 'SELECT' ? [...c.options].map((o) => o.textContent) : null })));
  assert.deepEqual(blocks, [
    { name: 'region', tag: 'SELECT', type: 'select-one', options: ['-- Please select --', 'East', 'West'] },
    { name: 'minimum', tag: 'INPUT', type: 'number', options: null },
  ]);
  await page.selectOption('#paramArea select', 'East');
  await page.fill('#paramArea input', '10');
  const [cacheRequest, previewRequest] = await Promise.all([
    page.waitForRequest('**/api/param-cache'),
    page.waitForRequest('**/preview'),
    page.click('#runPreviewBtn'),
  ]);
  assert.deepEqual(cacheRequest.postDataJSON(),
    { template_id: `ds_${stored.id}`, params: { region: 'East', minimum: '10' } });
  assert.deepEqual(previewRequest.postDataJSON(), { params: { region: 'East', minimum: '10' }, max_rows: 100 });
  await page.waitForSelector('#previewModal.show #previewCounts');
  // Odd ids from 11 to 499 are East with an amount of at least 10.
  assert.equal(await page.textContent('#previewCounts'), '(showing 100 of 245 rows) | Type: multi_row');
  const table = await page.$$eval('#previewContent table', ([t]) => ({
    head: [...t.querySelectorAll('th')].map((th) => th.textContent),
    first: [...t.querySelectorAll('tbody tr:first-child td')].map((td) => td.textContent),
    rows: t.querySelectorAll('tbody tr').length }));
  assert.deepEqual(table, { head: ['id', 'region', 'amount', 'note'], first: ['11', 'East', '11', 'say "hi"'],
    rows: 100 });
  const cache = await api('GET', `/api/param-cache/ds_${stored.id}`);
  assert.deepEqual(cache.body.data, { region: 'East', minimum: '10' });
  await screenshot(page, 'datasets-preview');

  const [download] = await Promise.all([page.waitForEvent('download'), page.click('#exportCsvBtn')]);
  assert.equal(download.suggestedFilename(), 'dataset_preview.csv');
  const csv = fs.readFileSync(await download.path(), 'utf8');
  const lines = csv.split('\n');
  assert.equal(lines.length, 101);
  assert.equal(lines[0], '\ufeff"id","region","amount","note"');
  assert.equal(lines[1], '"11","East","11","say ""hi"""');
  assert.equal(lines[2], '"13","East","13",', 'a null is written as nothing');

  await page.click('#tabSqlBtn');
  await page.waitForFunction(() => document.getElementById('previewSqlContent').textContent.startsWith('SELECT'));
  assert.equal(await page.textContent('#previewSqlContent'),
    "SELECT id, region, amount, note FROM sales WHERE region = 'East' AND amount >= 10 ORDER BY id");
  await site.browser.context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: site.server.url });
  await page.click('#copySqlBtn');
  await page.waitForSelector('#copySqlBtn:disabled');
  assert.equal((await page.textContent('#copySqlBtn')).trim(), 'Copied');
  assert.equal(await page.evaluate(() => navigator.clipboard.readText()),
    await page.textContent('#previewSqlContent'));
  await page.waitForSelector('#copySqlBtn:enabled', { timeout: 3000 });
  assert.equal((await page.textContent('#copySqlBtn')).trim(), 'Copy');
  await page.click('#previewModal .btn-close');
  await page.waitForSelector('#previewModal', { state: 'hidden' });
  await page.waitForFunction(() => !document.querySelector('.modal-backdrop') && !document.body.classList.contains('modal-open'), null, { timeout: 2000 });

  await (await rowButton(page, 'Regional sales', 'Preview')).click();
  await page.waitForSelector('#paramModal.show');
  // The fields are filled from answers that may still arrive: edit them once the page is idle.
  await page.waitForLoadState('networkidle');
  assert.equal(await page.inputValue('#paramArea select'), 'East');
  assert.equal(await page.inputValue('#paramArea input'), '10');
  await page.fill('#paramArea input', '');
  const [emptied] = await Promise.all([page.waitForRequest('**/api/param-cache'), page.click('#previewSqlBtn')]);
  assert.deepEqual(emptied.postDataJSON().params, { region: 'East' }, 'empty values are not cached');
  await page.waitForSelector('#previewModal.show');
  assert.ok(await page.isVisible('#tabSql'));
  assert.equal(dialogs.length, 1);
  assert.deepEqual(unexpectedErrors(page), []);
  await page.close();
});

test('Preview in the dialog saves a new data set once, then updates it; no parameters previews at once', async () => {
  await api('PUT', '/api/settings/preview_max_rows', { value: '0' });
  const page = await signedInPage(site, '/datasets');
  const seen = [];
  await page.route('**/api/datasets/*/preview', async (route) => {
    seen.push({ overlay: await page.textContent('#overlayText'), body: route.request().postDataJSON() });
    await route.continue();
  });
  await page.click('#newDsBtn');
  await page.fill('#dsName', '  Totals  ');
  await page.selectOption('#dsSource', String(source.id));
  await page.fill('#dsSql', 'SELECT count(*) AS n FROM sales');
  await page.click('#dialogPreviewBtn');
  await page.waitForSelector('#previewModal.show #previewCounts');
  assert.equal(await page.textContent('#modalTitle'), 'Edit Data Set');
  assert.equal(await page.textContent('#previewCounts'), '(total 1 rows) | Type: multi_row');
  assert.deepEqual(seen, [{ overlay: 'Querying data...(all rows) Timeout: 120s', body: { max_rows: 0 } }]);
  await page.click('#previewModal .btn-close');
  await page.waitForSelector('#previewModal', { state: 'hidden' });

  await page.fill('#dsSql', 'SELECT count(*) AS n FROM sales WHERE amount > 400');
  await page.click('#dialogPreviewBtn');
  await page.waitForFunction(() => document.querySelector('#previewContent td')?.textContent === '100');
  const stored = (await datasets()).filter((d) => d.name === 'Totals');
  assert.equal(stored.length, 1, 'the second Preview updates the same data set');
  assert.equal(stored[0].query_sql, 'SELECT count(*) AS n FROM sales WHERE amount > 400');
  await api('PUT', '/api/settings/preview_max_rows', { value: '100' });
  assert.deepEqual(unexpectedErrors(page), []);
  await page.close();
});

test('a slow query ends with the page\'s own time-out, the server\'s 504, or silently on Cancel', async () => {
  const slow = await createDataset('Slow count', SLOW_SQL);
  const page = await signedInPage(site, '/datasets');
  const dialogs = collectDialogs(page);
  let pageTimeout = '2';
  await page.route('**/api/settings/preview_timeout', (route) => route.fulfill({
    status: 200, contentType: 'application/json', body: JSON.stringify({ data: { value: pageTimeout } }) }));

  await (await rowButton(page, 'Slow count', 'Preview')).click();
  await page.waitForSelector('#previewOverlay:not(.d-none)');
  assert.equal(await page.textContent('#overlayText'), 'Querying data...(up to 100 rows) Timeout: 2s');
  await screenshot(page, 'datasets-waiting');
  assert.equal(await waitForDialog(dialogs, 1),
    'Query timed out (exceeded 2 seconds). Increase the timeout in Settings or optimize the SQL');
  assert.ok(await page.isHidden('#previewOverlay'));

  await (await rowButton(page, 'Slow count', 'Preview')).click();
  await page.waitForSelector('#previewOverlay:not(.d-none)');
  await page.click('#overlayCancelBtn');
  assert.ok(await page.isHidden('#previewOverlay'));
  await new Promise((resolve) => setTimeout(resolve, 3000));
  assert.equal(dialogs.length, 1, 'a cancelled preview raises no alert');

  // The server waits at least ten seconds; the page is told to wait longer.
  await api('PUT', '/api/settings/preview_timeout', { value: '10' });
  pageTimeout = '60';
  await (await rowButton(page, 'Slow count', 'Preview')).click();
  const served = await waitForDialog(dialogs, 2, 30000);
  assert.match(served, /^Query timeout: Query timeout \(exceeded 10 seconds\)/);
  await api('PUT', '/api/settings/preview_timeout', { value: '120' });
  const unexpected = unexpectedErrors(page).filter((e) => !e.includes(`/api/datasets/${slow.id}/preview`));
  assert.deepEqual(unexpected, []);
  await page.close();
});

test('a new dialog after an edit is empty and creates a data set; a delete asks first', async () => {
  const page = await signedInPage(site, '/datasets');
  const dialogs = collectDialogs(page);
  await (await rowButton(page, 'Regional sales', 'Edit')).click();
  await page.waitForSelector('#dsModal.show');
  assert.equal(await page.inputValue('#dsSql'), PARAM_SQL);
  await page.click('#dsModal .btn-close');
  await page.waitForSelector('#dsModal', { state: 'hidden' });
  await page.click('#newDsBtn');
  assert.deepEqual([await page.inputValue('#dsName'), await page.inputValue('#dsSource'),
    await page.inputValue('#dsSql')], ['', '', '']);
  await page.fill('#dsName', 'Copy');
  await page.selectOption('#dsSource', String(source.id));
  await page.fill('#dsSql', 'SELECT 1 AS one');
  await page.click('#saveDsBtn');
  await page.locator('#dsTableBody tr', { hasText: 'Copy' }).waitFor();
  const before = await datasets();
  assert.ok(before.some((d) => d.name === 'Regional sales') && before.some((d) => d.name === 'Copy'));

  await page.fill('#searchInput', 'sales db');
  assert.equal(await page.$$eval('#dsTableBody tr', (rows) => rows.length),
    before.filter((d) => d.datasource_id === source.id).length, 'the demo data sets stay hidden');
  await page.fill('#searchInput', 'COPY');
  assert.equal(await page.$$eval('#dsTableBody tr', (rows) => rows.length), 1);
  await page.fill('#searchInput', '');

  await (await rowButton(page, 'Copy', 'Delete')).click();
  assert.equal(await waitForDialog(dialogs, 1), 'Delete this data set?');
  await page.locator('#dsTableBody tr', { hasText: 'Copy' }).waitFor({ state: 'detached' });
  assert.ok(!(await datasets()).some((d) => d.name === 'Copy'));
  await screenshot(page, 'datasets-list');
  assert.deepEqual(unexpectedErrors(page), []);
  await page.close();
});

test('the dialog\'s Preview says it saves, on a new and on a stored data set; double clicks save, preview and delete once', async () => {
  const page = await signedInPage(site, '/datasets');
  const dialogs = collectDialogs(page);
  const label = () => page.$eval('#dialogPreviewBtn', (b) => ({ text: b.textContent.trim(), title: b.title }));
  const saysNew = { text: 'Save and Preview', title: 'Saves the new data set, then previews it' };
  await page.click('#newDsBtn');
  await page.waitForSelector('#dsModal.show');
  assert.deepEqual(await label(), saysNew);
  await page.fill('#dsName', 'Clicked twice');
  await page.selectOption('#dsSource', String(source.id));
  await page.fill('#dsSql', 'SELECT id FROM sales WHERE id < 4');
  const named = (d) => d.name === 'Clicked twice';
  const saves = await doubleClickRequests(page, '#saveDsBtn',
    (r) => r.method() === 'POST' && r.url().endsWith('/api/datasets'),
    () => page.locator('#dsTableBody tr', { hasText: 'Clicked twice' }).waitFor());
  assert.equal(saves.length, 1);
  assert.equal((await datasets()).filter(named).length, 1);
  assert.equal(await page.locator('#dsTableBody tr', { hasText: 'Clicked twice' }).count(), 1);
  await page.waitForSelector('#dsModal', { state: 'hidden' });

  await (await rowButton(page, 'Clicked twice', 'Edit')).click();
  await page.waitForSelector('#dsModal.show');
  assert.deepEqual(await label(), { text: 'Save and Preview', title: 'Saves the changes, then previews the data set' });
  await screenshot(page, 'datasets-save-and-preview');
  await page.fill('#dsSql', 'SELECT id FROM sales WHERE id < 3');
  const id = (await datasets()).find(named).id;
  const previews = [];
  page.on('request', (r) => { if (r.url().endsWith(`/api/datasets/${id}/preview`)) previews.push(r); });
  const updates = await doubleClickRequests(page, '#dialogPreviewBtn',
    (r) => r.method() === 'PUT' && r.url().endsWith(`/api/datasets/${id}`),
    () => page.waitForSelector('#previewModal.show #previewCounts'));
  assert.equal(updates.length, 1);
  assert.equal(previews.length, 1);
  assert.equal(await page.textContent('#previewCounts'), '(total 2 rows) | Type: multi_row');
  await page.click('#previewModal .btn-close');
  await page.waitForSelector('#previewModal', { state: 'hidden' });
  await page.click('#dsModal .btn-close');
  await page.waitForSelector('#dsModal', { state: 'hidden' });
  await page.click('#newDsBtn');
  await page.waitForSelector('#dsModal.show');
  assert.deepEqual(await label(), saysNew, 'a new data set\'s dialog says again that it saves');
  await page.click('#dsModal .btn-close');
  await page.waitForSelector('#dsModal', { state: 'hidden' });

  const deletes = await doubleClickRequests(page, '#dsTableBody tr:has-text("Clicked twice") button[title="Delete"]',
    (r) => r.method() === 'DELETE',
    () => page.locator('#dsTableBody tr', { hasText: 'Clicked twice' }).waitFor({ state: 'detached' }));
  assert.equal(deletes.length, 1);
  assert.deepEqual(dialogs, ['Delete this data set?']);
  assert.equal((await datasets()).filter(named).length, 0);
  assert.deepEqual(unexpectedErrors(page), []);
  await page.close();
});
