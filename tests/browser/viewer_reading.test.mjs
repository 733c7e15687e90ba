// What the viewer fetches for a workbook: the first screen from the start of the run's answer, the
// sheet's name from the workbook without the sheet library; the library and the whole sheet only
// for a sheet longer than the answer's first rows, once the visitor scrolls it.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, before, test } from 'node:test';

import { dialogOpenedBy, fetchReusing, openSite, screenshot, unexpectedErrors } from './lib.mjs';
import { addLargeReport, signedInPage, sqliteFile } from './session.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const ROWS = 1000;
const COLS = 10;
const SHEET = 'Zürich & "O\'Brien"';

let site;
let fixtures;
before(async () => {
  // The files are made before the server starts: the server would end the connections kept open
  // while Python runs.
  fixtures = fs.mkdtempSync(path.join(os.tmpdir(), 'tbn-viewer-reading-'));
  execFileSync('/usr/bin/python3', [path.join(here, 'report_fixtures.py'), fixtures,
    '--rows', String(ROWS), '--cols', String(COLS)]);
  const file = sqliteFile(fixtures, 'names.db', [
    'c.execute("CREATE TABLE people(name TEXT, note TEXT)")',
    'c.executemany("INSERT INTO people VALUES (?,?)", [("Zoë", None), ("O\'Brien", "said \\"hi\\""), ("", "blank name")])']);
  const book = path.join(fixtures, 'names.xlsx');
  execFileSync('/usr/bin/python3', ['-c', [
    'import openpyxl, sys', 'wb = openpyxl.Workbook()', 'ws = wb.active', 'ws.title = sys.argv[2]',
    'ws["A1"], ws["B1"] = "Name", "Note"', 'ws["A2"] = "{% people vfill %}"', 'wb.create_sheet("Notes")',
    'wb.save(sys.argv[1])'].join('\n'), book, SHEET]);
  site = await openSite();
  await addLargeReport(site.server, site.admin.token, fixtures);
  const source = await site.server.api('POST', '/api/datasources',
    { token: site.admin.token, json: { name: 'Names DB', db_type: 'sqlite', file_path: file } });
  await site.server.api('POST', '/api/datasets', { token: site.admin.token,
    json: { datasource_id: source.body.data.id, name: 'people', query_sql: 'SELECT name, note FROM people ORDER BY rowid' } });
  const form = new FormData();
  form.append('name', 'Names');
  form.append('file', new Blob([fs.readFileSync(book)]), 'names.xlsx');
  const uploaded = await fetchReusing(`${site.server.url}/api/templates/upload`,
    { method: 'POST', headers: { Authorization: `Bearer ${site.admin.token}` }, body: form });
  assert.equal(uploaded.status, 200, await uploaded.text());
});
after(async () => {
  await site?.close();
  if (fixtures) fs.rmSync(fixtures, { recursive: true, force: true });
});

const LIBRARY = '/static/js/xlsx.full.min.js';

// The page's requests for the sheet library, its workers' included.
function libraryAsks(page) {
  const asked = [];
  page.on('request', (request) => { if (new URL(request.url()).pathname === LIBRARY) asked.push(request.url()); });
  return asked;
}

const sheetNamed = (page) => page.waitForFunction(
  () => document.getElementById('viewerInfo').textContent.includes(' | Sheet: '), null, { timeout: 60000 });

const cellTexts = (page) => page.$$eval('#viewerBody table.viewer-excel tbody tr',
  (rows) => rows.map((tr) => [...tr.children].filter((c) => c.style.display !== 'none').map((c) => c.textContent)));

test('a sheet the answer holds whole is shown and named without the sheet library', async () => {
  const page = await signedInPage(site, '/templates');
  const asked = libraryAsks(page);
  await dialogOpenedBy(page, 'viewerModal', () => page.click('#tplTableBody a.tpl-name-link:text-is("Names")'));
  await sheetNamed(page);
  assert.equal(await page.textContent('#viewerInfo'), `4 rows × 2 cols | Sheet: ${SHEET} (2 sheets)`);
  assert.deepEqual(await cellTexts(page), [['Name', 'Note'], ['Zoë', ''], ['O\'Brien', 'said "hi"'], ['', 'blank name']]);
  assert.deepEqual(asked, []);
  assert.deepEqual(unexpectedErrors(page), []);
  await page.close();
});

test('a long sheet takes the library and its whole rows only once it is scrolled', async () => {
  const page = await signedInPage(site, '/templates');
  const asked = libraryAsks(page);
  await page.click('#tplTableBody a.tpl-name-link:text-is("Big book")');
  await sheetNamed(page);
  assert.equal(await page.textContent('#viewerInfo'), `${ROWS + 1} rows × ${COLS} cols | Sheet: Big`);
  const top = await cellTexts(page);
  assert.deepEqual(top[1], Array.from({ length: COLS }, (_, c) => (c % 2 ? `r0c${c}` : String(c))));
  assert.deepEqual(asked, [], 'the first screen needs no library');
  await screenshot(page, 'viewer-reading-first-screen');

  const library = page.waitForRequest((request) => new URL(request.url()).pathname === LIBRARY);
  await page.$eval('#viewerBody', (body) => { body.scrollTop = body.scrollHeight; });
  await library;
  const last = String((ROWS - 1) * COLS);
  await page.waitForFunction((text) => {
    const rows = document.querySelectorAll('#viewerBody table.viewer-excel tbody tr');
    return rows[rows.length - 1].firstElementChild.textContent === text;
  }, last, { timeout: 60000 });
  assert.deepEqual(unexpectedErrors(page), []);
  await page.close();
});
