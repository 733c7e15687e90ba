// The marker-alias page: aliases kept, refused and renamed without loss, and the live preview.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { openSite, screenshot, unexpectedErrors } from './lib.mjs';
import { collectDialogs, doubleClickRequests, signedInPage, sqliteFile, waitForDialog } from './session.mjs';

let site;
let fixtureDir;
let salesSet;
before(async () => {
  site = await openSite();
  fixtureDir = fs.mkdtempSync(path.join(os.tmpdir(), 'tbn-alias-page-'));
  const file = sqliteFile(fixtureDir, 'sales.db', [
    'c.execute("CREATE TABLE sales(region TEXT, amount INTEGER)")',
    'c.executemany("INSERT INTO sales VALUES (?,?)", [("East", 5), ("East", 7), ("West", 11)])']);
  const source = (await api('POST', '/api/datasources', { name: 'Sales DB', db_type: 'sqlite', file_path: file }))
    .body.data;
  salesSet = (await api('POST', '/api/datasets', { datasource_id: source.id, name: 'sales',
    query_sql: 'SELECT region, amount FROM sales WHERE region = ${region} ORDER BY amount' })).body.data;
});
after(async () => {
  await site?.close();
  if (fixtureDir) fs.rmSync(fixtureDir, { recursive: true, force: true });
});

function api(method, route, json) {
  return site.server.api(method, route, { token: site.admin.token, json });
}
const storedAliases = async () => (await api('GET', '/api/aliases')).body.data;

async function fillDialog(page, name, marker) {
  await page.waitForSelector('#aliasModal.show');
  await page.fill('#aliasName', name);
  await page.fill('#aliasTarget', marker);
  await page.click('#saveAliasBtn');
}

function row(page, name) {
  return page.locator('#aliasTableBody tr', { has: page.locator('code', { hasText: `&${name}&` }) });
}

test('aliases are created, refused as duplicates, renamed without loss and deleted', async () => {
  const page = await signedInPage(site, '/aliases');
  const dialogs = collectDialogs(page);
  await page.waitForSelector('#aliasTableBody td:has-text("No aliases yet")');

  await page.click('#newAliasBtn');
  assert.equal(await page.textContent('#modalTitle'), 'New Alias');
  await fillDialog(page, ' reg ', '  {% sales %} ');
  await row(page, 'reg').waitFor();
  assert.deepEqual(await storedAliases(), { reg: '{% sales %}' });
  await page.waitForSelector('#aliasModal', { state: 'hidden' });

  await page.click('#newAliasBtn');
  await fillDialog(page, 'reg', '{% other %}');
  assert.equal(await waitForDialog(dialogs, 1), "Failed to create: Alias 'reg' already exists");
  assert.ok(await page.isVisible('#aliasModal'), 'a refused create keeps the dialog open');
  await page.click('#aliasModal .btn-close');
  await page.waitForSelector('#aliasModal', { state: 'hidden' });

  await api('POST', '/api/aliases', { name: 'two', expansion: '{%= 1 + 1 %}' });
  await page.reload();
  await row(page, 'two').waitFor();

  // Renaming onto a taken name is refused and both aliases keep their markers.
  await row(page, 'reg').locator('button[title="Edit"]').click();
  assert.equal(await page.textContent('#modalTitle'), 'Edit Alias');
  assert.equal(await page.inputValue('#aliasTarget'), '{% sales %}');
  await fillDialog(page, 'two', '{% sales %}');
  assert.equal(await waitForDialog(dialogs, 2), "Failed to create: Alias 'two' already exists");
  assert.deepEqual(await storedAliases(), { reg: '{% sales %}', two: '{%= 1 + 1 %}' });
  await page.click('#aliasModal .btn-close');
  await page.waitForSelector('#aliasModal', { state: 'hidden' });

  await row(page, 'reg').locator('button[title="Edit"]').click();
  await fillDialog(page, 'sales_all', '{% sales %}');
  await row(page, 'sales_all').waitFor();
  assert.deepEqual(await storedAliases(), { two: '{%= 1 + 1 %}', sales_all: '{% sales %}' });
  assert.equal(await row(page, 'reg').count(), 0);

  // A refused delete of the old name leaves both names, stored and listed.
  await page.route('**/api/aliases/sales_all', (route) => (route.request().method() === 'DELETE'
    ? route.fulfill({ status: 500, contentType: 'application/json', body: '{"detail":"store is read-only"}' })
    : route.continue()));
  await row(page, 'sales_all').locator('button[title="Edit"]').click();
  await fillDialog(page, 'sales_copy', '{% sales %}');
  assert.equal(await waitForDialog(dialogs, 3), 'Failed to delete: store is read-only');
  await row(page, 'sales_copy').waitFor();
  assert.equal(await row(page, 'sales_all').count(), 1);
  assert.deepEqual(await storedAliases(),
    { two: '{%= 1 + 1 %}', sales_all: '{% sales %}', sales_copy: '{% sales %}' });
  await page.unroute('**/api/aliases/sales_all');

  await row(page, 'two').locator('button[title="Edit"]').click();
  await fillDialog(page, 'two', '{%= 2 + 2 %}');
  await page.waitForSelector('#aliasModal', { state: 'hidden' });
  await page.locator('#aliasTableBody code', { hasText: '{%= 2 + 2 %}' }).waitFor();
  assert.equal((await storedAliases()).two, '{%= 2 + 2 %}');

  await page.fill('#searchInput', '2 + 2');
  assert.equal(await page.$$eval('#aliasTableBody tr', (rows) => rows.length), 1);
  await page.fill('#searchInput', 'SALES_');
  assert.equal(await page.$$eval('#aliasTableBody tr', (rows) => rows.length), 2);
  await page.fill('#searchInput', '');

  await row(page, 'sales_copy').locator('button[title="Delete"]').click();
  assert.equal(await waitForDialog(dialogs, 4), 'Delete alias &sales_copy&?');
  await row(page, 'sales_copy').waitFor({ state: 'detached' });
  assert.ok(!('sales_copy' in await storedAliases()));
  await screenshot(page, 'aliases-list');
  const unexpected = unexpectedErrors(page).filter((e) => !/\b(400|500)\b.*\/api\/aliases(\/sales_all)?$/.test(e));
  assert.deepEqual(unexpected, []);
  await page.close();
});

test('the preview asks the named data set\'s parameters, prefilled from the cache, and draws each kind', async () => {
  await api('POST', '/api/aliases', { name: 's', expansion: '{% sales %}' });
  await api('POST', '/api/param-cache', { template_id: `ds_${salesSet.id}`, params: { region: 'East' } });
  const page = await signedInPage(site, '/aliases');
  const dialogs = collectDialogs(page);

  await row(page, 's').locator('button[title="Preview Marker"]').click();
  await page.waitForSelector('#paramModal.show');
  assert.equal(await page.getAttribute('#paramArea input', 'placeholder'), 'region');
  assert.equal(await page.inputValue('#paramArea input'), 'East');
  await page.fill('#paramArea input', 'West');
  const [sent] = await Promise.all([page.waitForRequest('**/api/aliases/preview'), page.click('#runPreviewBtn')]);
  assert.deepEqual(sent.postDataJSON(), { marker_text: '{% sales %}', params: { region: 'West' } });
  await page.waitForSelector('#previewModal.show table');
  assert.equal(await page.textContent('#previewTitle'), 'Marker Preview - {% sales %}');
  assert.equal(await page.textContent('#previewContent p'), 'Total 1 rows');
  assert.deepEqual(await page.$$eval('#previewContent td', (tds) => tds.map((td) => td.textContent)), ['West', '11']);
  const cache = await api('GET', `/api/param-cache/ds_${salesSet.id}`);
  assert.deepEqual(cache.body.data, { region: 'East' }, 'the alias preview writes nothing to the cache');
  await screenshot(page, 'aliases-preview-table');
  await page.click('#previewModal .btn-close');
  await page.waitForSelector('#previewModal', { state: 'hidden' });

  // Typed into the dialog, the marker is previewed as entered, aliases unexpanded.
  const cases = [
    { marker: '&s&', region: 'North', shown: 'No data' },
    { marker: '{%= 3 * 4 %}', shown: '12' },
    { marker: "{%= '' %}", shown: '(empty)' },
  ];
  for (const c of cases) {
    await page.click('#newAliasBtn');
    await page.waitForSelector('#aliasModal.show');
    await page.fill('#aliasTarget', `  ${c.marker}  `);
    await page.click('#dialogPreviewBtn');
    if (c.region) {
      await page.waitForSelector('#paramModal.show');
      await page.fill('#paramArea input', c.region);
      await page.click('#runPreviewBtn');
    }
    await page.waitForFunction((m) => document.getElementById('previewTitle').textContent === `Marker Preview - ${m}`
      && document.getElementById('previewModal').classList.contains('show'), c.marker);
    assert.equal((await page.textContent('#previewContent')).trim(), c.shown, c.marker);
    if (c.shown === '12') await screenshot(page, 'aliases-preview-single');
    await page.click('#previewModal .btn-close');
    await page.waitForSelector('#previewModal', { state: 'hidden' });
    await page.click('#aliasModal .btn-close');
    await page.waitForSelector('#aliasModal', { state: 'hidden' });
  }

  const refused = await api('POST', '/api/aliases/preview', { marker_text: '{% nosuch %}', params: {} });
  assert.ok(refused.status >= 400);
  await page.click('#newAliasBtn');
  await page.waitForSelector('#aliasModal.show');
  await page.fill('#aliasTarget', '');
  await page.click('#dialogPreviewBtn');
  assert.equal(await waitForDialog(dialogs, 1), 'Please enter a marker first');
  await page.fill('#aliasTarget', '{% nosuch %}');
  await page.click('#dialogPreviewBtn');
  assert.equal(await waitForDialog(dialogs, 2), `Preview failed: ${refused.body.detail}`);
  const unexpected = unexpectedErrors(page).filter((e) => !e.includes('/api/aliases/preview'));
  assert.deepEqual(unexpected, []);
  await page.close();
});

test('a marker written bare, as the placeholder suggests, previews its data set\'s rows; Save sends once', async () => {
  const page = await signedInPage(site, '/aliases');
  await page.click('#newAliasBtn');
  await page.waitForSelector('#aliasModal.show');
  assert.equal(await page.getAttribute('#aliasTarget', 'placeholder'), 'e.g.: dataset_name or dataset.filter(...)');
  await page.fill('#aliasName', 'big_east');
  await page.fill('#aliasTarget', 'sales.filter(amount > 6)');
  await page.click('#dialogPreviewBtn');
  await page.waitForSelector('#paramModal.show');
  assert.equal(await page.getAttribute('#paramArea input', 'placeholder'), 'region');
  await page.fill('#paramArea input', 'East');
  const [sent] = await Promise.all([page.waitForRequest('**/api/aliases/preview'), page.click('#runPreviewBtn')]);
  assert.deepEqual(sent.postDataJSON(), { marker_text: 'sales.filter(amount > 6)', params: { region: 'East' } });
  await page.waitForSelector('#previewModal.show table');
  assert.deepEqual(await page.$$eval('#previewContent td', (tds) => tds.map((td) => td.textContent)), ['East', '7']);
  await screenshot(page, 'aliases-preview-bare');
  await page.click('#previewModal .btn-close');
  await page.waitForSelector('#previewModal', { state: 'hidden' });

  const saves = await doubleClickRequests(page, '#saveAliasBtn',
    (r) => r.method() === 'POST' && r.url().endsWith('/api/aliases'), () => row(page, 'big_east').waitFor());
  assert.equal(saves.length, 1);
  assert.equal((await storedAliases()).big_east, 'sales.filter(amount > 6)');
  assert.equal(await row(page, 'big_east').count(), 1);
  assert.deepEqual(unexpectedErrors(page), []);
  await page.close();
});

// Types the marker into a new alias's dialog and previews it; the preview must ask for the
// region, which is given. Gives the texts the preview shows, and saves a screenshot when named.
async function previewAskingRegion(page, marker, region, shot) {
  await page.click('#newAliasBtn');
  await page.waitForSelector('#aliasModal.show');
  await page.fill('#aliasTarget', marker);
  await page.click('#dialogPreviewBtn');
  await page.waitForSelector('#paramModal.show');
  assert.equal(await page.getAttribute('#paramArea input', 'placeholder'), 'region', marker);
  await page.fill('#paramArea input', region);
  const [sent] = await Promise.all([page.waitForRequest('**/api/aliases/preview'), page.click('#runPreviewBtn')]);
  assert.deepEqual(sent.postDataJSON(), { marker_text: marker, params: { region } });
  await page.waitForFunction((m) => document.getElementById('previewTitle').textContent === `Marker Preview - ${m}`
    && document.getElementById('previewModal').classList.contains('show'), marker);
  const shown = await page.$$eval('#previewContent p, #previewContent th, #previewContent td, #previewContent h3',
    (cells) => cells.map((c) => c.textContent));
  if (shot) await screenshot(page, shot);
  await page.click('#previewModal .btn-close');
  await page.waitForSelector('#previewModal', { state: 'hidden' });
  await page.click('#aliasModal .btn-close');
  await page.waitForSelector('#aliasModal', { state: 'hidden' });
  return shown;
}

test('a marker written bare or without blanks asks the same parameters and shows the same value as the spaced form', async () => {
  const page = await signedInPage(site, '/aliases');
  const shown = [];
  const markers = ['{% sales %}', '{%sales%}', 'sales', '{% sales VALUE(amount) %}', '{%sales VALUE(amount)%}',
    'sales VALUE(amount)'];
  for (const marker of markers) {
    shown.push(await previewAskingRegion(page, marker, 'West', marker === '{%sales%}' && 'aliases-preview-unspaced'));
  }
  const table = ['Total 1 rows', 'region', 'amount', 'West', '11'];
  assert.deepEqual(shown, [table, table, table, ['11'], ['11'], ['11']]);
  assert.deepEqual(unexpectedErrors(page), []);
  await page.close();
});

test('a value marker naming a data set\'s field asks that data set\'s parameters and shows its first row\'s value', async () => {
  const page = await signedInPage(site, '/aliases');
  const markers = ['{%= sales.amount %}', '{%=sales.amount%}', '{%= sales.value("amount") %}'];
  const shown = [];
  for (const marker of markers) {
    shown.push(await previewAskingRegion(page, marker, 'East', marker === markers[0] && 'aliases-preview-field'));
  }
  // East's rows by amount: 5, then 7.
  assert.deepEqual(shown, [['5'], ['5'], ['5']]);
  assert.deepEqual(unexpectedErrors(page), []);
  await page.close();
});
