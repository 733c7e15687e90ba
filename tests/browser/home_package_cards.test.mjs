// The home page's Export and Import cards: an export that had to leave templates out says which,
// an import that leaves datasets out says which in its preview and its result, a caller without
// the permission the package routes need finds both cards disabled with the permission named
// (at desktop and phone sizes, checked by axe-core), and a double click exports once.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { PHONE, axeFindings, openSite, screenshot, unexpectedErrors } from './lib.mjs';
import { addViewer, collectDialogs, dbRows, dbRun, doubleClickRequests, signedInPage, sqliteFile, waitForDialog } from './session.mjs';

let site;
let fixtureDir;

const BADGE_ROUTE = /\/api\/version\/latest/;
const pageErrors = (page) => unexpectedErrors(page).filter((e) => !BADGE_ROUTE.test(e));
const EXPORT = (request) => request.url().endsWith('/api/tbn/export');

async function upload(fileName, text) {
  const form = new FormData();
  form.append('file', new Blob([text]), fileName);
  form.append('name', path.parse(fileName).name);
  const answer = await fetch(`${site.server.url}/api/templates/upload`, {
    method: 'POST', headers: { Authorization: `Bearer ${site.admin.token}` }, body: form,
  });
  assert.equal(answer.status, 200, await answer.text());
  return dbRows(site.server, 'SELECT file_path FROM report_templates WHERE id=(SELECT max(id) FROM report_templates)')[0]
    .file_path;
}

function zipNames(file) {
  return JSON.parse(execFileSync('/usr/bin/python3', ['-c',
    'import json,sys,zipfile; print(json.dumps(zipfile.ZipFile(sys.argv[1]).namelist()))', file]).toString());
}

// A package of one data source "Shop DB" over `file` and two datasets "city_orders" on it.
function doubledDatasetPackage(file) {
  const script = [
    'import io,sys,zipfile',
    'src = "<DataSource><ID>4</ID><Name>Shop DB</Name><DBType>sqlite</DBType><FilePath>" + sys.argv[1] + "</FilePath></DataSource>"',
    'def ds(sql): return ("<DataSet><Name>city_orders</Name><DataSourceID>4</DataSourceID><OwnerName>Shop DB</OwnerName>"'
      + ' "<QuerySQL>" + sql + "</QuerySQL><ReturnType>multi_row</ReturnType><Params></Params></DataSet>")',
    'xml = "<?xml version=\'1.0\' encoding=\'utf-8\'?>\\n<TabulonConfig>" + src + ds("SELECT 1 AS first") + ds("SELECT 2 AS second") + "</TabulonConfig>"',
    'b = io.BytesIO(); z = zipfile.ZipFile(b, "w"); z.writestr("config.xml", xml); z.writestr("marker_aliases.json", "[]"); z.close()',
    'sys.stdout.buffer.write(b.getvalue())',
  ].join('\n');
  return Buffer.from(execFileSync('/usr/bin/python3', ['-c', script, file]));
}

before(async () => {
  site = await openSite();
  fixtureDir = fs.mkdtempSync(path.join(os.tmpdir(), 'tbn-package-cards-'));
});
after(async () => {
  await site?.close();
  if (fixtureDir) fs.rmSync(fixtureDir, { recursive: true, force: true });
});

test('an export that leaves a template out names it once the package is saved', async () => {
  const missing = await upload('my_orders.csv', 'city;qty\n');
  await upload('Zoë\'s «notes».txt', 'kept\n');
  fs.unlinkSync(missing);
  const page = await signedInPage(site, '/');
  const dialogs = collectDialogs(page);
  const downloaded = page.waitForEvent('download');
  await page.click('#exportCard');
  const download = await downloaded;
  assert.equal(await waitForDialog(dialogs),
    'Exported without 1 template whose file could not be read: my_orders.csv');
  const saved = path.join(fixtureDir, 'left-out.tbn');
  await download.saveAs(saved);
  const names = zipNames(saved);
  assert.ok(names.includes('templates/Zoë\'s «notes».txt'), names.join());
  assert.ok(!names.some((name) => name.includes('my_orders')), names.join());
  await screenshot(page, 'home-export-left-out');
  assert.deepEqual(pageErrors(page), []);
  await page.close();
  dbRun(site.server, 'DELETE FROM report_templates WHERE file_path=?', [missing]);
});

test('an import preview and its result name the datasets it leaves out', async () => {
  const page = await signedInPage(site, '/');
  const dialogs = collectDialogs(page);
  await page.click('#importCard');
  await page.waitForSelector('#tbnImportModal.show');
  const bytes = doubledDatasetPackage(sqliteFile(fixtureDir, 'shop.db'));
  await page.setInputFiles('#tbnFile', { name: 'config.tbn', mimeType: 'application/octet-stream', buffer: bytes });
  await page.waitForSelector('#tbnLeftOutInfo', { state: 'visible' });
  assert.equal(await page.textContent('#tbnLeftOutMsg'), 'Data sets left out, as a data set of that name is '
    + 'already there or their data source cannot be told: city_orders (Shop DB, package id 4)');
  assert.equal(await page.isVisible('#tbnConflictInfo'), false);
  await screenshot(page, 'home-import-left-out');
  await page.click('#btnImportTBN');
  assert.equal(await waitForDialog(dialogs), 'Import successful! Data Sources:1 Data Sets:1 Templates:0 '
    + 'Marker Aliases:0 Skipped:1 Left out: city_orders (Shop DB, package id 4)');
  assert.deepEqual(dbRows(site.server, "SELECT query_sql FROM datasets WHERE name='city_orders'"),
    [{ query_sql: 'SELECT 1 AS first' }]);
  assert.deepEqual(pageErrors(page), []);
  await page.close();
});

test('a viewer finds Export and Import disabled, the permission named, at both sizes', async () => {
  const viewer = await addViewer(site.server, site.admin.token, 'vera');
  const page = await signedInPage(site, '/', viewer.token);
  const sent = [];
  page.on('request', (request) => { if (request.url().includes('/api/tbn/')) sent.push(request.url()); });
  for (const size of [{ width: 1280, height: 800 }, PHONE]) {
    await page.setViewportSize(size);
    for (const id of ['#exportButton', '#importButton']) {
      await page.waitForSelector(`${id}:disabled`);
      assert.equal(await page.getAttribute(id, 'title'), 'Needs the permission datasource:manage');
    }
    await page.click('#exportCard', { force: true });
    await page.click('#importCard', { force: true });
    await page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 0)));
    assert.equal(await page.isVisible('#tbnImportModal'), false);
    assert.deepEqual(await axeFindings(page), []);
    await screenshot(page, `home-viewer-cards-${size.width}`);
  }
  assert.deepEqual(sent, []);
  assert.deepEqual(pageErrors(page), []);
  await page.close();
});

test('a double click on Export sends one export', async () => {
  const page = await signedInPage(site, '/');
  collectDialogs(page);
  let downloads = 0;
  page.on('download', () => { downloads += 1; });
  const downloaded = page.waitForEvent('download');
  const exports = await doubleClickRequests(page, '#exportCard', EXPORT, () => downloaded);
  assert.equal(exports.length, 1);
  assert.equal(downloads, 1);
  // The button is given back once the package has arrived.
  await page.waitForSelector('#exportButton:enabled');
  assert.deepEqual(pageErrors(page), []);
  await page.close();
});
