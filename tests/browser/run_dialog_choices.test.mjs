// The run dialog shows the choices of the last run: a multi-choice parameter's remembered options
// are ticked again when Run is opened anew, and OK sends them.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { dialogClosedBy, dialogOpenedBy, fetchReusing, openSite, screenshot, unexpectedErrors } from './lib.mjs';
import { signedInPage, sqliteFile } from './session.mjs';

const OPTIONS = ['North', 'New York', 'Zürich', 'West'];

let site;
let fixtures;
let templateId;
before(async () => {
  site = await openSite();
  fixtures = fs.mkdtempSync(path.join(os.tmpdir(), 'tbn-run-choices-'));
  const file = sqliteFile(fixtures, 'sales.db', [
    'c.execute("CREATE TABLE sales(region TEXT, amount REAL)")',
    'c.executemany("INSERT INTO sales VALUES (?,?)", [("North", 1.5), ("New York", None), ("Zürich", 3), ("West", 4)])']);
  const source = await api('POST', '/api/datasources', { name: 'Sales DB', db_type: 'sqlite', file_path: file });
  const made = await api('POST', '/api/datasets', { datasource_id: source.body.data.id, name: 'sales',
    query_sql: `SELECT region, amount FROM sales WHERE region IN ({%= LISTVALUES(|regions:multiselect(${OPTIONS.join(',')})|) %}) ORDER BY region` });
  assert.equal(made.status, 200, JSON.stringify(made.body));
  const book = path.join(fixtures, 'sales.xlsx');
  execFileSync('/usr/bin/python3', ['-c', [
    'import openpyxl, sys', 'wb = openpyxl.Workbook()', 'ws = wb.active',
    'ws["A1"], ws["B1"] = "Region", "Amount"', 'ws["A2"] = "{% sales vfill %}"',
    'wb.save(sys.argv[1])'].join('\n'), book]);
  const form = new FormData();
  form.append('name', 'Sales by region');
  form.append('file', new Blob([fs.readFileSync(book)]), 'sales.xlsx');
  const uploaded = await fetchReusing(`${site.server.url}/api/templates/upload`,
    { method: 'POST', headers: { Authorization: `Bearer ${site.admin.token}` }, body: form });
  const answer = await uploaded.text();
  assert.equal(uploaded.status, 200, answer);
  templateId = JSON.parse(answer).data?.id;
});
after(async () => {
  await site?.close();
  if (fixtures) fs.rmSync(fixtures, { recursive: true, force: true });
});

function api(method, route, json) {
  return site.server.api(method, route, { token: site.admin.token, json });
}

// The options shown ticked in the run dialog's multi-choice box.
const tickedOptions = (page) => page.$$eval('#paramArea [data-param-name="regions"] input[type=checkbox]',
  (boxes) => boxes.filter((b) => b.checked).map((b) => b.value));

// Presses OK and resolves with the run's parameter values once the viewer has drawn the sheet.
async function runWithOk(page) {
  const [request] = await Promise.all([
    page.waitForRequest('**/api/reports/run'),
    dialogOpenedBy(page, 'viewerModal', () => page.click('#btnRun')),
  ]);
  await page.waitForSelector('#viewerBody table.viewer-excel td');
  return request.postDataJSON().param_values;
}

test('a remembered multi-choice parameter is ticked when Run is opened again, and OK runs with it', async () => {
  const page = await signedInPage(site, '/templates');
  const openRun = () => dialogOpenedBy(page, 'runModal',
    () => page.click('#tplTableBody a.tpl-name-link:text-is("Sales by region")'));

  await openRun();
  assert.deepEqual(await tickedOptions(page), []);
  await page.check('#paramArea label:text-is("North")');
  await page.check('#paramArea label:text-is("West")');
  assert.deepEqual(await runWithOk(page), { regions: 'North,West' });
  await dialogClosedBy(page, 'viewerModal', () => page.keyboard.press('Escape'));

  const stored = await api('GET', `/api/templates/${templateId}/params`);
  assert.equal(stored.body.data.find((p) => p.name === 'regions')?.default, 'North,West');

  await openRun();
  await screenshot(page, 'run-dialog-remembered-choices');
  assert.deepEqual(await tickedOptions(page), ['North', 'West']);
  assert.deepEqual(await runWithOk(page), { regions: 'North,West' });
  const drawn = await page.$$eval('#viewerBody table.viewer-excel td:first-child', (cells) => cells.map((c) => c.textContent));
  assert.deepEqual(drawn.filter((t) => t !== ''), ['North', 'West']);
  await dialogClosedBy(page, 'viewerModal', () => page.keyboard.press('Escape'));

  // Pieces with blanks and accents are ticked as they are; the next run remembers them alike.
  await openRun();
  await page.uncheck('#paramArea label:text-is("North")');
  await page.uncheck('#paramArea label:text-is("West")');
  await page.check('#paramArea label:text-is("New York")');
  await page.check('#paramArea label:text-is("Zürich")');
  assert.deepEqual(await runWithOk(page), { regions: 'New York,Zürich' });
  await dialogClosedBy(page, 'viewerModal', () => page.keyboard.press('Escape'));
  await openRun();
  assert.deepEqual(await tickedOptions(page), ['New York', 'Zürich']);
  assert.deepEqual(unexpectedErrors(page), []);
  await page.close();
});
