// Where the keyboard's focus goes with the dialogs: into the dialog on top and kept there, and back
// to the control that opened a dialog once it closes; after a run the viewer's sheet has it.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { dialogClosedBy, dialogOpenedBy, fetchReusing, openSite, screenshot, unexpectedErrors } from './lib.mjs';
import { signedInPage, sqliteFile } from './session.mjs';

let site;
let fixtures;
let sourceId;
before(async () => {
  site = await openSite();
  fixtures = fs.mkdtempSync(path.join(os.tmpdir(), 'tbn-dialog-focus-'));
  // The files are made first: the server would end the connections kept open while Python runs.
  const books = ['every_sale', 'sales_of_year'].map(workbook);
  const file = sqliteFile(fixtures, 'sales.db', [
    'c.execute("CREATE TABLE sales(region TEXT, yr INTEGER, amount REAL)")',
    'c.executemany("INSERT INTO sales VALUES (?,?,?)", [("Zürich \\"%d\\"" % i if i % 7 else None, 2024, i * 1.5) for i in range(300)])']);
  const source = await api('POST', '/api/datasources', { name: 'Sales DB', db_type: 'sqlite', file_path: file });
  sourceId = source.body.data.id;
  const queries = {
    every_sale: 'SELECT region, amount FROM sales ORDER BY amount LIMIT 45',
    sales_of_year: 'SELECT region, amount FROM sales WHERE yr = |year:year| ORDER BY amount',
  };
  for (const [name, sql] of Object.entries(queries)) {
    const made = await api('POST', '/api/datasets', { datasource_id: sourceId, name, query_sql: sql });
    assert.equal(made.status, 200, JSON.stringify(made.body));
  }
  await upload('All sales', books[0]);
  await upload('Sales of a year', books[1]);
});
after(async () => {
  await site?.close();
  if (fixtures) fs.rmSync(fixtures, { recursive: true, force: true });
});

function api(method, route, json) {
  return site.server.api(method, route, { token: site.admin.token, json });
}

function workbook(dataset) {
  const book = path.join(fixtures, `${dataset}.xlsx`);
  execFileSync('/usr/bin/python3', ['-c', [
    'import openpyxl, sys', 'wb = openpyxl.Workbook()', 'ws = wb.active',
    'ws["A1"], ws["B1"] = "Region", "Amount"', `ws["A2"] = "{% ${dataset} vfill %}"`,
    'wb.save(sys.argv[1])'].join('\n'), book]);
  return book;
}

async function upload(name, book) {
  const form = new FormData();
  form.append('name', name);
  form.append('file', new Blob([fs.readFileSync(book)]), path.basename(book));
  const uploaded = await fetchReusing(`${site.server.url}/api/templates/upload`,
    { method: 'POST', headers: { Authorization: `Bearer ${site.admin.token}` }, body: form });
  assert.equal(uploaded.status, 200, await uploaded.text());
}

const runButton = (name) => `#tplTableBody tr:has(a.tpl-name-link:text-is("${name}")) button[data-action="Run"]`;

// The id (or tag) of the focused element and the dialog it is in, if any.
const focused = (page) => page.evaluate(() => {
  const node = document.activeElement;
  return { on: node.id || node.tagName, dialog: node.closest('.modal')?.id ?? null };
});

const isFocused = (page, selector) => page.$eval(selector, (node) => node === document.activeElement);

// Waits until the sheet of the viewer is drawn and the run that opened it has released its button.
async function viewerDrawn(page, opener) {
  await page.waitForSelector('#viewerBody table.viewer-excel td');
  await page.waitForSelector(`${opener}:not([disabled])`);
}

// Per case: what it is, the Run button pressed by Enter, and how the dialog it opens is reached.
const OPENED_BY_RUN = [
  ['the run dialog', 'Sales of a year', async (page, opener) => {
    await dialogOpenedBy(page, 'runModal', () => page.keyboard.press('Enter'));
    await page.waitForSelector(`${opener}:not([disabled])`);
    return 'runModal';
  }],
  ['the viewer after OK in the run dialog', 'Sales of a year', async (page, opener) => {
    await dialogOpenedBy(page, 'runModal', () => page.keyboard.press('Enter'));
    await page.fill('#paramArea input', '2024');
    await dialogOpenedBy(page, 'viewerModal', () => page.click('#btnRun'));
    await viewerDrawn(page, opener);
    return 'viewerModal';
  }],
  ['the viewer of a run without parameters', 'All sales', async (page, opener) => {
    await dialogOpenedBy(page, 'viewerModal', () => page.keyboard.press('Enter'));
    await viewerDrawn(page, opener);
    return 'viewerModal';
  }],
];

test('Escape gives the focus back to the Run button that opened the dialog', async () => {
  const lost = [];
  const page = await signedInPage(site, '/templates');
  for (const [what, report, reach] of OPENED_BY_RUN) {
    const opener = runButton(report);
    await page.focus(opener);
    const id = await reach(page, opener);
    await dialogClosedBy(page, id, () => page.keyboard.press('Escape'));
    await page.waitForSelector('.modal.show', { state: 'detached' });
    if (!(await isFocused(page, opener))) lost.push(`${what}: ${JSON.stringify(await focused(page))}`);
  }
  assert.deepEqual(lost, []);
  assert.deepEqual(unexpectedErrors(page), []);
  await page.close();
});

test('after a run without parameters the viewer\'s sheet has the focus and PageDown scrolls it, every time', async () => {
  const wrong = [];
  const page = await signedInPage(site, '/templates');
  for (let run = 1; run <= 3; run++) {

    const opener = runButton('All sales');
    await page.click(opener);
    await page.waitForSelector('#viewerModal.show');
    await viewerDrawn(page, opener);
    await page.waitForSelector('#runModal', { state: 'hidden' });
    const where = await focused(page);
    if (where.on !== 'viewerBody') wrong.push(`run ${run}: the focus is on ${JSON.stringify(where)}`);
    await page.keyboard.press('PageDown');
    // The key's scroll may be animated: wait for it to move the sheet, within a bound.
    const moved = await page.waitForFunction(() => document.getElementById('viewerBody').scrollTop > 0,
      null, { timeout: 5000 }).then(() => true, () => false);
    if (!moved) wrong.push(`run ${run}: PageDown left the sheet at ${await page.$eval('#viewerBody', (node) => node.scrollTop)}`);
    if (run === 1) await screenshot(page, 'viewer-focus-after-run');
    await dialogClosedBy(page, 'viewerModal', () => page.click('#viewerModal .btn-close'));
  }
  assert.deepEqual(wrong, []);
  await page.close();
});

test('the dialog on top holds the focus: Tab goes round inside the viewer and the run dialog, and Escape still closes', async () => {
  const page = await signedInPage(site, '/templates');
  const opener = runButton('Sales of a year');
  await page.focus(opener);
  await dialogOpenedBy(page, 'runModal', () => page.keyboard.press('Enter'));
  const inRun = [];
  for (let i = 0; i < 5; i++) {
    await page.keyboard.press('Tab');
    inRun.push((await focused(page)).dialog);
  }
  for (let i = 0; i < 5; i++) {
    await page.keyboard.press('Shift+Tab');
    inRun.push((await focused(page)).dialog);
  }
  assert.deepEqual(inRun, Array(10).fill('runModal'));

  await page.fill('#paramArea input', '2024');
  await dialogOpenedBy(page, 'viewerModal', () => page.click('#btnRun'));
  await viewerDrawn(page, opener);
  await page.focus('#viewerDownloadBtn');
  await page.keyboard.press('Tab');
  assert.equal((await focused(page)).dialog, 'viewerModal', 'one Tab past Download Report stays in the viewer');
  await page.keyboard.press('Shift+Tab');
  assert.equal((await focused(page)).on, 'viewerDownloadBtn');
  await page.keyboard.press('Tab');
  await dialogClosedBy(page, 'viewerModal', () => page.keyboard.press('Escape'));
  await page.close();
});

test('Save and Preview in the data-set dialog gives the focus to the parameter dialog over it', async () => {
  const page = await signedInPage(site, '/datasets');
  await dialogOpenedBy(page, 'dsModal', () => page.click('#newDsBtn'));
  await page.fill('#dsName', 'Sales "by" year');
  await page.selectOption('#dsSource', String(sourceId));
  await page.fill('#dsSql', 'SELECT region FROM sales WHERE yr = |year:year|');
  await page.focus('#dialogPreviewBtn');
  await dialogOpenedBy(page, 'paramModal', () => page.keyboard.press('Enter'));
  await page.waitForSelector('#dialogPreviewBtn:not([disabled])');
  assert.equal((await focused(page)).dialog, 'paramModal');
  // What is typed goes into the parameter dialog's field; Enter does not close the dialog behind.
  await page.keyboard.type('2024');
  assert.equal(await page.inputValue('#paramModal [data-param-name="year"]'), '2024');
  await page.keyboard.press('Tab');
  assert.equal((await focused(page)).dialog, 'paramModal');
  await dialogClosedBy(page, 'paramModal', () => page.keyboard.press('Escape'));
  assert.ok(await page.isVisible('#dsModal'), 'the data-set dialog is still open');
  assert.ok(await isFocused(page, '#dialogPreviewBtn'), 'the focus is back on Save and Preview');
  assert.deepEqual(unexpectedErrors(page), []);
  await page.close();
});
