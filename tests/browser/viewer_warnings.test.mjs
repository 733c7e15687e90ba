// The viewer's info line names a dataset the run cut to its first 10000 rows, beside what it
// tells of the output, for a workbook and a text, at a desktop's and a phone's width; a later
// run without a cut shows no warning of the earlier one.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { PHONE, axeFindings, dialogOpenedBy, openSite, screenshot, unexpectedErrors } from './lib.mjs';
import { signedInPage, sqliteFile } from './session.mjs';

const CUT = 'Dataset city_orders has more than 10000 rows; the report holds its first 10000';

let site;
let fixtures;
before(async () => {
  site = await openSite();
  fixtures = fs.mkdtempSync(path.join(os.tmpdir(), 'tbn-viewer-warnings-'));
  const file = sqliteFile(fixtures, 'orders.db', [
    'c.execute("CREATE TABLE orders(id INTEGER PRIMARY KEY, city TEXT, qty INTEGER)")',
    'c.executemany("INSERT INTO orders VALUES (?,?,?)", [(i, ["Zürich", "O\'Brien", None][i % 3], i) for i in range(1, 12001)])']);
  const source = await api('POST', '/api/datasources', { name: 'Orders DB', db_type: 'sqlite', file_path: file });
  for (const [name, sql] of [['city_orders', 'SELECT city, qty FROM orders ORDER BY id'],
    ['few_orders', 'SELECT city, qty FROM orders ORDER BY id LIMIT 3']]) {
    const made = await api('POST', '/api/datasets', { datasource_id: source.body.data.id, name, query_sql: sql });
    assert.equal(made.status, 200, JSON.stringify(made.body));
  }
  execFileSync('/usr/bin/python3', ['-c', [
    'import openpyxl, sys',
    'for name in ("city_orders", "few_orders"):',
    '    wb = openpyxl.Workbook()',
    '    ws = wb.active',
    '    ws["A1"], ws["B1"] = "City", "Qty"',
    '    ws["A2"] = "{% " + name + " vfill %}"',
    '    wb.save(sys.argv[1] + "/" + name + ".xlsx")'].join('\n'), fixtures]);
  fs.writeFileSync(path.join(fixtures, 'city_orders.txt'), 'First city: {% city_orders %}\n');
  for (const file of ['city_orders.xlsx', 'few_orders.xlsx', 'city_orders.txt']) await upload(file, file);
});
after(async () => {
  await site?.close();
  if (fixtures) fs.rmSync(fixtures, { recursive: true, force: true });
});

function api(method, route, json) {
  return site.server.api(method, route, { token: site.admin.token, json });
}

async function upload(name, file) {
  const form = new FormData();
  form.append('name', name);
  form.append('file', new Blob([fs.readFileSync(path.join(fixtures, file))]), file);
  const answer = await fetch(`${site.server.url}/api/templates/upload`,
    { method: 'POST', headers: { Authorization: `Bearer ${site.admin.token}` }, body: form });
  assert.equal(answer.status, 200, await answer.text());
}

// Runs a template without parameters (the dialog runs it at once) and gives the info line once
// the viewer has told what it shows: a workbook's sheet once it is read, a text's length.
async function viewerInfo(page, name) {
  await dialogOpenedBy(page, 'viewerModal', () => page.click(`#tplTableBody a.tpl-name-link:text-is("${name}")`));
  await page.waitForFunction(() => / \| Sheet: | characters/.test(document.getElementById('viewerInfo').textContent));
  return {
    line: await page.textContent('#viewerInfo'),
    warning: (await page.$('#viewerWarnings')) ? await page.textContent('#viewerWarnings') : null,
  };
}

async function closeViewer(page) {
  await page.click('#viewerModal .btn-close');
  await page.waitForSelector('#viewerModal', { state: 'hidden' });
}

for (const [size, viewport] of [['desktop', null], ['phone', PHONE]]) {
  test(`the viewer's info line names the cut dataset (${size})`, async () => {
    const page = await signedInPage(site, '/templates');
    if (viewport) await page.setViewportSize(viewport);
    await page.waitForSelector('#tplTableBody a.tpl-name-link');

    const book = await viewerInfo(page, 'city_orders.xlsx');
    assert.deepEqual(book, { line: `10001 rows × 2 cols | Sheet: Sheet${CUT}`, warning: CUT });
    const box = await page.locator('#viewerWarnings').boundingBox();
    assert.ok(box.x >= 0 && box.x + box.width <= page.viewportSize().width, JSON.stringify(box));
    assert.deepEqual(await axeFindings(page, { scope: '#viewerModal' }), []);
    await screenshot(page, `viewer-warning-${size}`);
    await closeViewer(page);

    const text = await viewerInfo(page, 'city_orders.txt');
    assert.deepEqual(text, { line: `20 characters${CUT}`, warning: CUT });
    await closeViewer(page);

    const whole = await viewerInfo(page, 'few_orders.xlsx');
    assert.deepEqual(whole, { line: '4 rows × 2 cols | Sheet: Sheet', warning: null });
    assert.deepEqual(unexpectedErrors(page), []);
    await page.close();
  });
}
