// The home page: its cards, the package export as a download, the import dialog with the
// preview counts, the conflict text and the overwrite choice, and the companion-app badge.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { openSite, screenshot, unexpectedErrors } from './lib.mjs';
import { collectDialogs, dbRows, doubleClickRequests, signedInPage, sqliteFile, waitForDialog } from './session.mjs';

let site;
let fixtureDir;
let packageBytes;

// The version route is not served yet on every build; its refusal is what the badge expects.
const BADGE_ROUTE = /\/api\/version\/latest/;
const pageErrors = (page, ...also) => unexpectedErrors(page)
  .filter((e) => !BADGE_ROUTE.test(e) && !also.some((pattern) => pattern.test(e)));

async function api(method, route, json) {
  return site.server.api(method, route, { token: site.admin.token, json });
}

before(async () => {
  site = await openSite();
  fixtureDir = fs.mkdtempSync(path.join(os.tmpdir(), 'tbn-home-page-'));
  // The counts below are those of this test's own rows, without the seeded demo content.
  execFileSync('/usr/bin/python3', ['-c', 'import sqlite3,sys; c=sqlite3.connect(sys.argv[1]); '
    + '[c.execute(f"DELETE FROM {t}") for t in ("app_reports","report_templates","dataset_params",'
    + '"datasets","datasource_configs")]; c.commit()', path.join(site.server.dataDir, 'tabulon.db')]);
  fs.rmSync(path.join(site.server.dataDir, 'uploads', 'data', 'marker_aliases.json'), { force: true });
  const file = sqliteFile(fixtureDir, 'home.db');
  const source = await api('POST', '/api/datasources', { name: 'src', db_type: 'sqlite', file_path: file });
  assert.equal(source.status, 200);
  for (const name of ['a', 'b']) {
    const made = await api('POST', '/api/datasets',
      { datasource_id: source.body.data.id, name, query_sql: `SELECT '${name}' AS x` });
    assert.equal(made.status, 200);
  }
  const answer = await fetch(`${site.server.url}/api/tbn/export`, {
    method: 'POST',
    headers: { Authorization: `Bearer ${site.admin.token}`, 'Content-Type': 'application/json' },
    body: '{}',
  });
  assert.equal(answer.status, 200);
  packageBytes = Buffer.from(await answer.arrayBuffer());
});
after(async () => {
  await site?.close();
  if (fixtureDir) fs.rmSync(fixtureDir, { recursive: true, force: true });
});

function zipNames(file) {
  return JSON.parse(execFileSync('/usr/bin/python3', ['-c',
    'import json,sys,zipfile; print(json.dumps(zipfile.ZipFile(sys.argv[1]).namelist()))', file]).toString());
}

// A package that holds only an empty alias list: nothing in it clashes.
function aliasesOnlyPackage() {
  return Buffer.from(execFileSync('/usr/bin/python3', ['-c',
    'import io,sys,zipfile; b=io.BytesIO(); zipfile.ZipFile(b,"w").writestr("marker_aliases.json","[]"); '
    + 'sys.stdout.buffer.write(b.getvalue())']));
}

async function openImport(page) {
  await page.click('#importCard');
  await page.waitForSelector('#tbnImportModal.show');
}

async function choosePackage(page, bytes = packageBytes) {
  await openImport(page);
  await page.setInputFiles('#tbnFile', { name: 'config.tbn', mimeType: 'application/octet-stream', buffer: bytes });
}

test('the cards show their titles and lead to their pages', async () => {
  const page = await signedInPage(site, '/');
  assert.equal(await page.title(), 'Tabulon Online');
  const titles = await page.$$eval('.dashboard-card .card-title', (list) => list.map((e) => e.textContent));
  assert.deepEqual(titles, ['Data Sources', 'Data Sets', 'Reports', 'Groups', 'Export', 'Import',
    'Marker Aliases', 'Settings']);
  await screenshot(page, 'home-dashboard');
  await Promise.all([page.waitForURL(`${site.server.url}/datasets`),
    page.click('.dashboard-card:has-text("Data Sets")')]);
  assert.deepEqual(pageErrors(page), []);
  await page.close();
});

test('the app badge shows the latest package and stays hidden without one', async () => {
  const page = await signedInPage(site, '/');
  // A fresh server offers its built-in package.
  await page.waitForLoadState('networkidle');
  assert.equal(await page.isVisible('#apkDownload'), true, 'the built-in package is offered');
  assert.equal(await page.textContent('#apkDownloadMeta'), 'v4.6.21 · 5.0 MB');
  assert.equal(await page.getAttribute('#apkDownload', 'href'),
    '/api/version/download/tabulononline_v4.6.21_4621.apk');
  for (const [answer, shown] of [
    [{ download_url: '/api/version/download/app.apk', file_size: 5216453, version_name: '4.6.21' }, true],
    [{ download_url: '/api/version/download/app.apk', file_size: 0, version_name: '1.0' }, false],
    [{ file_size: 100, version_name: '1.0' }, false],
  ]) {
    await page.route(BADGE_ROUTE, (route) => route.fulfill({ status: 200, contentType: 'application/json',
      body: JSON.stringify(answer) }));
    await page.reload();
    await page.waitForSelector('#navAuth');
    await page.waitForLoadState('networkidle');
    assert.equal(await page.isVisible('#apkDownload'), shown, JSON.stringify(answer));
    if (shown) {
      assert.equal(await page.textContent('#apkDownloadMeta'), 'v4.6.21 · 5.0 MB');
      assert.equal(await page.getAttribute('#apkDownload', 'href'), '/api/version/download/app.apk');
      assert.equal(await page.getAttribute('#apkDownload', 'title'), 'Download the Android app installer');
      await screenshot(page, 'home-app-badge');
    }
    await page.unroute(BADGE_ROUTE);
  }
  assert.deepEqual(pageErrors(page), []);
  await page.close();
});

test('export downloads config.tbn, and a refused export says so and saves nothing', async () => {
  const page = await signedInPage(site, '/');
  const [download] = await Promise.all([page.waitForEvent('download'), page.click('#exportCard')]);
  assert.equal(download.suggestedFilename(), 'config.tbn');
  const saved = path.join(fixtureDir, 'downloaded.tbn');
  await download.saveAs(saved);
  assert.deepEqual(zipNames(saved), ['config.xml', 'marker_aliases.json']);

  const dialogs = collectDialogs(page);
  let downloads = 0;
  page.on('download', () => { downloads += 1; });
  await page.route('**/api/tbn/export', (route) => route.fulfill({ status: 403,
    contentType: 'application/json', body: '{"detail":"Insufficient permissions"}' }));
  await page.click('#exportCard');
  assert.equal(await waitForDialog(dialogs), 'Export failed');
  assert.equal(downloads, 0);
  assert.deepEqual(pageErrors(page, /403.*\/api\/tbn\/export$/), []);
  await page.close();
});

test('import shows the preview counts and conflicts and sends the overwrite box as it reads', async () => {
  const page = await signedInPage(site, '/');
  const dialogs = collectDialogs(page);
  // Records the overwrite field of every form the page builds.
  await page.addInitScript(() => {
    const append = FormData.prototype.append;
    window.sentOverwrite = [];
    FormData.prototype.append = function (name, value, ...rest) {
      if (name === 'overwrite') window.sentOverwrite.push(value);
      return append.call(this, name, value, ...rest);
    };
  });
  await page.reload();
  await page.waitForSelector('#navAuth');
  const sent = () => page.evaluate(() => window.sentOverwrite);
  await choosePackage(page);
  await page.waitForSelector('#tbnPreview', { state: 'visible' });
  assert.deepEqual(await page.$$eval('#tbnPreviewList li', (list) => list.map((e) => e.textContent)),
    ['Data Sources: 1', 'Data Sets: 2', 'Templates: 0', 'Marker Aliases: 0']);
  assert.equal(await page.textContent('#tbnConflictMsg'),
    'Name conflicts found: Data Sources(src) Data Sets(a, b) - Check "Overwrite items with the same name" to replace them');
  assert.equal(await page.isVisible('#tbnConflictInfo'), true);
  assert.equal(await page.isEnabled('#btnImportTBN'), true);
  await screenshot(page, 'home-import-preview');

  execFileSync('/usr/bin/python3', ['-c', 'import sqlite3,sys; c=sqlite3.connect(sys.argv[1]); '
    + 'c.execute("UPDATE datasets SET query_sql=\'changed\' WHERE name=\'a\'"); c.commit()',
  path.join(site.server.dataDir, 'tabulon.db')]);
  await page.click('#btnImportTBN');
  assert.equal(await waitForDialog(dialogs),
    'Import successful! Data Sources:0 Data Sets:0 Templates:0 Marker Aliases:0 Skipped:3');
  assert.deepEqual(await sent(), ['false']);
  assert.equal(dbRows(site.server, "SELECT query_sql FROM datasets WHERE name='a'")[0].query_sql, 'changed');
  await page.waitForSelector('#tbnImportModal', { state: 'hidden' });

  await openImport(page);
  assert.equal(await page.isEnabled('#btnImportTBN'), false, 'a reopened dialog starts over');
  assert.equal(await page.isVisible('#tbnPreview'), false);
  await page.setInputFiles('#tbnFile', { name: 'config.tbn', mimeType: 'application/octet-stream', buffer: packageBytes });
  await page.waitForSelector('#tbnPreview', { state: 'visible' });
  await page.check('#tbnOverwrite');
  await page.click('#btnImportTBN');
  assert.equal(await waitForDialog(dialogs, 2),
    'Import successful! Data Sources:1 Data Sets:2 Templates:0 Marker Aliases:0 Skipped:0');
  assert.deepEqual(await sent(), ['false', 'true']);
  assert.equal(dbRows(site.server, "SELECT query_sql FROM datasets WHERE name='a'")[0].query_sql, "SELECT 'a' AS x");
  assert.deepEqual(pageErrors(page), []);
  await page.close();
});

test('a package without clashes shows no warning; failures are told', async () => {
  const page = await signedInPage(site, '/');
  const dialogs = collectDialogs(page);
  const empty = aliasesOnlyPackage();
  await choosePackage(page, empty);
  await page.waitForSelector('#tbnPreview', { state: 'visible' });
  assert.equal(await page.isVisible('#tbnConflictInfo'), false);
  assert.equal(await page.isEnabled('#btnImportTBN'), true);
  await page.route('**/api/tbn/import', (route) => route.fulfill({ status: 400,
    contentType: 'application/json', body: '{"detail":"Package exceeds the size limits"}' }));
  await page.click('#btnImportTBN');
  assert.equal(await waitForDialog(dialogs), 'Import failed: Package exceeds the size limits');

  await page.keyboard.press('Escape');
  await page.waitForSelector('#tbnImportModal', { state: 'hidden' });
  await choosePackage(page, Buffer.from('not a zip archive'));
  assert.equal(await waitForDialog(dialogs, 2), 'Preview failed');
  assert.equal(await page.isVisible('#tbnPreview'), false);
  assert.deepEqual(pageErrors(page, /400.*\/api\/tbn\/import(\/preview)?$/), []);
  await page.close();
});

test('a double click on Import sends the package once', async () => {
  const page = await signedInPage(site, '/');
  const dialogs = collectDialogs(page);
  await choosePackage(page, aliasesOnlyPackage());
  await page.waitForSelector('#tbnPreview', { state: 'visible' });
  const imports = await doubleClickRequests(page, '#btnImportTBN', (r) => r.url().endsWith('/api/tbn/import'),
    () => page.waitForSelector('#tbnImportModal', { state: 'hidden' }));
  assert.equal(imports.length, 1);
  assert.deepEqual(dialogs, ['Import successful! Data Sources:0 Data Sets:0 Templates:0 Marker Aliases:0 Skipped:0']);
  assert.deepEqual(pageErrors(page), []);
  await page.close();
});
