// Enter in a field of the run dialog runs the report as OK does: a refused value is alerted, a
// good one sends the run and the viewer follows; Enter in a text area only starts a new line.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { dialogOpenedBy, openSite, screenshot, unexpectedErrors } from './lib.mjs';
import { collectDialogs, signedInPage, sqliteFile, waitForDialog } from './session.mjs';

let site;
let fixtures;
before(async () => {
  site = await openSite();
  fixtures = fs.mkdtempSync(path.join(os.tmpdir(), 'tbn-run-enter-'));
  const file = sqliteFile(fixtures, 'sales.db', [
    'c.execute("CREATE TABLE sales(region TEXT, yr INTEGER, amount REAL)")',
    'c.executemany("INSERT INTO sales VALUES (?,?,?)", [("Zürich", 2024, 10.5), ("O\'Brien", 2024, None)])']);
  const source = await api('POST', '/api/datasources', { name: 'Sales DB', db_type: 'sqlite', file_path: file });
  const made = await api('POST', '/api/datasets', { datasource_id: source.body.data.id, name: 'sales',
    query_sql: 'SELECT region, amount, |note:multilines| AS note FROM sales WHERE yr = |year:year| ORDER BY region' });
  assert.equal(made.status, 200, JSON.stringify(made.body));
  const book = path.join(fixtures, 'sales.xlsx');
  execFileSync('/usr/bin/python3', ['-c', [
    'import openpyxl, sys', 'wb = openpyxl.Workbook()', 'ws = wb.active',
    'ws["A1"], ws["B1"], ws["C1"] = "Region", "Amount", "Note"', 'ws["A2"] = "{% sales vfill %}"',
    'wb.save(sys.argv[1])'].join('\n'), book]);
  const form = new FormData();
  form.append('name', 'Sales by year');
  form.append('file', new Blob([fs.readFileSync(book)]), 'sales.xlsx');
  const uploaded = await fetch(`${site.server.url}/api/templates/upload`,
    { method: 'POST', headers: { Authorization: `Bearer ${site.admin.token}` }, body: form });
  assert.equal(uploaded.status, 200, await uploaded.text());
});
after(async () => {
  await site?.close();
  if (fixtures) fs.rmSync(fixtures, { recursive: true, force: true });
});

function api(method, route, json) {
  return site.server.api(method, route, { token: site.admin.token, json });
}

test('Enter in a run-dialog field runs the report as OK does; in the text area it starts a new line', async () => {
  const page = await signedInPage(site, '/templates');
  const dialogs = collectDialogs(page);
  const runs = [];
  page.on('request', (request) => { if (request.url().endsWith('/api/reports/run')) runs.push(request); });
  const openRun = () => dialogOpenedBy(page, 'runModal',
    () => page.click('#tplTableBody a.tpl-name-link:text-is("Sales by year")'));

  await openRun();
  await page.fill('#paramArea [data-param-name="year"]', '1899');
  await page.press('#paramArea [data-param-name="year"]', 'Enter');
  assert.equal(await waitForDialog(dialogs, 1), 'Parameter year Must be a 4-digit year between 1900-9999');
  assert.ok(await page.isVisible('#runModal'), 'a refused value keeps the dialog open');

  await page.fill('#paramArea [data-param-name="year"]', '2024');
  await page.fill('#paramArea [data-param-name="note"]', 'first line');
  await page.press('#paramArea [data-param-name="note"]', 'End');
  await page.press('#paramArea [data-param-name="note"]', 'Enter');
  await page.type('#paramArea [data-param-name="note"]', 'second "line"');
  assert.equal(await page.inputValue('#paramArea [data-param-name="note"]'), 'first line\nsecond "line"');
  await screenshot(page, 'run-dialog-enter');
  const answered = page.waitForResponse('**/api/reports/run');
  await dialogOpenedBy(page, 'viewerModal', () => page.press('#paramArea [data-param-name="year"]', 'Enter'));
  const answer = await answered;
  assert.equal(answer.status(), 200);
  // The run the field's Enter sent is the only one: the text area's Enter sent none.
  assert.equal(runs.length, 1);
  assert.deepEqual(runs[0].postDataJSON().param_values, { year: '2024', note: 'first line\nsecond "line"' });
  await page.waitForSelector('#viewerBody table.viewer-excel');
  // The run dialog closes as after OK.
  await page.waitForSelector('#runModal', { state: 'hidden' });
  assert.deepEqual(unexpectedErrors(page), []);
  await page.close();
});
