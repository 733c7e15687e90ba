// The reports page: upload, the run dialog's checks, the viewer's drawn workbook against the
// output re-read by openpyxl, the Word and text viewers, downloads, replace, delete, the group
// manager with its drag-and-drop order and the icon picker.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, before, test } from 'node:test';

import { openSite, screenshot, unexpectedErrors } from './lib.mjs';
import { collectDialogs, dbRows, doubleClickRequests, signedInPage, waitForDialog } from './session.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const LONG_NOTE = 'A long note that runs on over the empty cells to its right';

let site;
let fixtures;
before(async () => {
  site = await openSite();
  fixtures = fs.mkdtempSync(path.join(os.tmpdir(), 'tbn-reports-page-'));
  execFileSync('/usr/bin/python3', [path.join(here, 'report_fixtures.py'), fixtures]);
  const source = await api('POST', '/api/datasources',
    { name: 'Sales DB', db_type: 'sqlite', file_path: path.join(fixtures, 'sales.db') });
  const queries = {
    sales: 'SELECT region, amount, secret FROM sales WHERE yr = |year:year| ORDER BY amount',
    top: 'SELECT region FROM sales ORDER BY amount DESC LIMIT 1',
  };
  for (const [name, sql] of Object.entries(queries)) {
    const made = await api('POST', '/api/datasets', { datasource_id: source.body.data.id, name, query_sql: sql });
    assert.equal(made.status, 200, JSON.stringify(made.body));
  }
  await site.browser.context.route('**/api/report_groups?include_empty=1', answerGroupList);
});

// The grouped listing route is built elsewhere and may still answer 501 "Not implemented"; until
// it lands the page gets the groups as the server stored them, read from its database.
async function answerGroupList(route) {
  const real = await route.fetch();
  if (real.status() !== 501) return route.fulfill({ response: real });
  const rows = dbRows(site.server,
    'SELECT id, name, COALESCE(sort_order, 0) AS sort_order FROM report_groups ORDER BY COALESCE(sort_order, 0), id');
  return route.fulfill({ json: rows.map((row) => ({ ...row, reports: [] })) });
}
after(async () => {
  await site?.close();
  if (fixtures) fs.rmSync(fixtures, { recursive: true, force: true });
});

function api(method, route, json) {
  return site.server.api(method, route, { token: site.admin.token, json });
}

async function bytesOf(route) {
  const answer = await fetch(site.server.url + route, { headers: { Authorization: `Bearer ${site.admin.token}` } });
  assert.equal(answer.status, 200, route);
  return Buffer.from(await answer.arrayBuffer());
}

async function uploadByApi(name, file, fields = {}) {
  const form = new FormData();
  form.append('name', name);
  for (const [key, value] of Object.entries(fields)) form.append(key, String(value));
  form.append('file', new Blob([fs.readFileSync(path.join(fixtures, file))]), file);
  const answer = await fetch(`${site.server.url}/api/templates/upload`,
    { method: 'POST', headers: { Authorization: `Bearer ${site.admin.token}` }, body: form });
  assert.equal(answer.status, 200, await answer.clone().text());
  return storedTemplate(name);
}

async function storedTemplate(name) {
  return (await api('GET', '/api/templates')).body.data.find((t) => t.name === name);
}

// The workbook as openpyxl reads it; numbers written as the browser writes them.
function readWorkbook(file) {
  const script = [
    'import json, sys, openpyxl',
    'wb = openpyxl.load_workbook(sys.argv[1])',
    'ws = wb.worksheets[0]',
    'def text(v):',
    '    if v is None: return ""',
    '    if isinstance(v, float) and v.is_integer(): return str(int(v))',
    '    return str(v)',
    'print(json.dumps({"title": ws.title, "sheets": len(wb.worksheets), "rows": ws.max_row,',
    '  "cols": ws.max_column, "merged": [str(r) for r in ws.merged_cells.ranges],',
    '  "hidden": sorted(k for k, d in ws.column_dimensions.items() if d.hidden),',
    '  "values": [[text(c.value) for c in row] for row in ws.iter_rows()]}))',
  ].join('\n');
  return JSON.parse(execFileSync('/usr/bin/python3', ['-c', script, file]).toString());
}

// What the viewer drew: per row, its cells with their text, spans and whether they show.
function drawnTable(page) {
  return page.$$eval('#viewerBody table.viewer-excel tbody tr', (rows) => rows.map((tr) => [...tr.children].map((c) => ({
    tag: c.tagName, text: c.textContent, rowspan: c.rowSpan, colspan: c.colSpan,
    shown: getComputedStyle(c).display !== 'none' && c.getBoundingClientRect().width > 0,
  }))));
}

// Runs `action` and waits until the dialog has finished opening (one still fading in ignores a close).
async function openDialog(page, id, action) {
  await page.evaluate((i) => {
    window.dialogShown = window.dialogShown || {};
    window.dialogShown[i] = false;
    document.getElementById(i).addEventListener('shown.bs.modal', () => { window.dialogShown[i] = true; }, { once: true });
  }, id);
  await action();
  await page.waitForFunction((i) => window.dialogShown[i], id);
}

async function openRunDialog(page, name) {
  await page.click(`#tplTableBody a.tpl-name-link:text-is("${name}")`);
  await page.waitForSelector('#runModal.show');
}

async function runWith(page, year) {
  await page.fill('#paramArea [data-param-name="year"]', year);
  const [answer] = await Promise.all([page.waitForResponse('**/api/reports/run'), page.click('#btnRun')]);
  await page.waitForSelector('#viewerModal.show');
  return (await answer.json()).data;
}

test('a workbook is uploaded, its run refuses the year 1899 and is drawn as openpyxl reads the output', async () => {
  const page = await signedInPage(site, '/templates');
  const dialogs = collectDialogs(page);
  await page.click('#uploadBtn');
  await page.waitForSelector('#uploadModal.show');
  await page.click('#doUploadBtn');
  assert.equal(await waitForDialog(dialogs, 1), 'Enter a name and choose a file');
  await page.fill('#tplName', 'Sales book');
  await page.fill('#tplDesc', 'Yearly <b>sales</b>');
  await page.setInputFiles('#tplFile', path.join(fixtures, 'report.xlsx'));
  await page.click('#doUploadBtn');
  await page.waitForSelector('#uploadModal', { state: 'hidden' });
  const stored = await storedTemplate('Sales book');
  assert.deepEqual([stored.file_name, stored.description, stored.group_id ?? 0], ['report.xlsx', 'Yearly <b>sales</b>', 0]);
  await page.waitForSelector(`#tplTableBody tr[data-template-id="${stored.id}"]`);
  const cells = await page.$$eval(`#tplTableBody tr[data-template-id="${stored.id}"] td`, (tds) => tds.map((td) => td.textContent));
  assert.deepEqual(cells.slice(0, 7), [String(stored.id), 'Sales book', '-', '-', '-', 'report.xlsx', 'Yearly <b>sales</b>']);
  assert.equal(await page.inputValue('#tplName'), '', 'the dialog is emptied after an upload');

  await openRunDialog(page, 'Sales book');
  assert.equal(await page.textContent('#runTitle'), 'Generate Report - Sales book');
  assert.ok(await page.isVisible('#btnRun'));
  assert.equal(await page.getAttribute('#paramArea [data-param-name="year"]', 'type'), 'number');
  let runs = 0;
  page.on('request', (r) => { if (r.url().endsWith('/api/reports/run')) runs += 1; });
  await page.fill('#paramArea [data-param-name="year"]', '1899');
  await page.click('#btnRun');
  assert.equal(await waitForDialog(dialogs, 2), 'Parameter year Must be a 4-digit year between 1900-9999');
  assert.equal(runs, 0, 'a refused value is not sent');
  assert.ok(await page.isVisible('#runModal'));

  const data = await runWith(page, '2024');
  // The info line names the sheet once the workbook is read whole.
  await page.waitForFunction(() => document.getElementById('viewerInfo').textContent.includes(' | Sheet: '));
  assert.equal(await page.textContent('#viewerTitle'), data.file_name);
  assert.equal(await page.textContent('#viewerBadge'), 'Excel');
  const outFile = path.join(fixtures, 'output.xlsx');
  const outBytes = await bytesOf(data.download_url);
  fs.writeFileSync(outFile, outBytes);
  const book = readWorkbook(outFile);
  assert.deepEqual([book.merged, book.hidden], [['A1:A2'], ['C']], 'the output keeps the fixture\'s layout');
  assert.equal(await page.textContent('#viewerInfo'), `${book.rows} rows × ${book.cols} cols | Sheet: ${book.title}`);

  const drawn = await drawnTable(page);
  assert.equal(drawn.length, book.rows);
  assert.deepEqual(drawn[0][0], { tag: 'TH', text: 'Region', rowspan: 2, colspan: 1, shown: true });
  assert.ok(drawn[0].every((c) => c.tag === 'TH') && drawn[1].every((c) => c.tag === 'TD'));
  // Row 2: A2 lies under the merge; B2's note spreads over hidden C and empty D and stops at E.
  assert.deepEqual(drawn[1], [
    { tag: 'TD', text: LONG_NOTE, rowspan: 1, colspan: 2, shown: true },
    { tag: 'TD', text: 'stop', rowspan: 1, colspan: 1, shown: true },
  ]);
  for (let r = 2; r < book.rows; r += 1) {
    assert.deepEqual(drawn[r].map((c) => c.shown), [true, true, false, true, true], `column C is hidden in row ${r + 1}`);
    assert.deepEqual(drawn[r].filter((c) => c.shown).map((c) => c.text),
      book.values[r].filter((_, c) => c !== 2), `row ${r + 1}`);
  }
  assert.deepEqual(book.values.slice(2).map((row) => row[0]), ['north', 'south', 'east']);
  await screenshot(page, 'reports-viewer-excel');

  const [download] = await Promise.all([page.waitForEvent('download'), page.click('#viewerDownloadBtn')]);
  assert.equal(download.suggestedFilename(), data.file_name);
  assert.ok(fs.readFileSync(await download.path()).equals(outBytes), 'the downloaded bytes are the server\'s file');
  await page.click('#viewerModal .btn-close');
  await page.waitForSelector('#viewerModal', { state: 'hidden' });

  const [templateFile] = await Promise.all([page.waitForEvent('download'),
    page.click(`#tplTableBody tr[data-template-id="${stored.id}"] button[title="Download Template"]`)]);
  assert.equal(templateFile.suggestedFilename(), 'report.xlsx');
  assert.ok(fs.readFileSync(await templateFile.path()).equals(fs.readFileSync(path.join(fixtures, 'report.xlsx'))));

  await page.click(`#tplTableBody tr[data-template-id="${stored.id}"] button[title="Markers"]`);
  await page.waitForSelector('#markersModal.show');
  const markers = await page.$$eval('#markersBody tbody tr', (trs) => trs.map((tr) => [...tr.cells].map((c) => c.textContent)));
  assert.deepEqual(markers, [['A3', 'sales', 'Vertical Fill']]);
  assert.equal(dialogs.length, 2);
  assert.deepEqual(unexpectedErrors(page), []);
  await page.close();
});

test('the first screen is drawn from the run\'s answer before the workbook arrives, as the workbook then draws it', async () => {
  await uploadByApi('First screen book', 'report.xlsx');
  const page = await signedInPage(site, '/templates');
  await page.waitForSelector('#tplTableBody a.tpl-name-link:text-is("First screen book")');
  const book = await holdNext(page, '**/api/reports/download/**');
  await openRunDialog(page, 'First screen book');
  const data = await runWith(page, '2024');
  await book.arrived;
  await page.waitForSelector('#viewerBody table.viewer-excel tbody tr');
  const first = await drawnTable(page);
  assert.equal(await page.evaluate(() => typeof window.XLSX), 'undefined', 'no sheet library on the page for it');
  // The drawn sheet's size, from the answer; its name follows from the workbook.
  const size = `${data.formatting.totalRows} rows × ${data.formatting.totalCols} cols`;
  assert.equal(await page.textContent('#viewerInfo'), size);
  await screenshot(page, 'reports-first-screen');
  book.release();
  await page.waitForFunction(() => document.getElementById('viewerInfo').textContent.includes(' | Sheet: '));
  assert.equal(await page.textContent('#viewerInfo'), `${size} | Sheet: Report`);
  assert.deepEqual(first, await drawnTable(page), 'the workbook draws what the first screen showed');
  assert.equal(await page.evaluate(() => typeof window.XLSX), 'undefined', 'the workbook is read off the page');
  assert.deepEqual(unexpectedErrors(page), []);
  await page.close();
});

test('the Word and text viewers show the outputs as text; without parameters a run starts at once', async () => {
  await uploadByApi('Word note', 'report.docx');
  await uploadByApi('Text note', 'report.txt');
  const page = await signedInPage(site, '/templates');
  await page.waitForSelector('#tplTableBody a.tpl-name-link:text-is("Word note")');

  const runAtOnce = async (name) => {
    let started;
    let answer;
    await openDialog(page, 'viewerModal', async () => {
      [started, answer] = await Promise.all([page.waitForRequest('**/api/reports/run'),
        page.waitForResponse('**/api/reports/run'), page.click(`#tplTableBody a.tpl-name-link:text-is("${name}")`)]);
    });
    assert.deepEqual(started.postDataJSON().param_values, {});
    assert.equal(await page.isVisible('#btnRun'), false, '"OK" is hidden');
    return (await answer.json()).data;
  };
  const closeViewer = async () => {
    await page.click('#viewerModal .btn-close');
    await page.waitForSelector('#viewerModal', { state: 'hidden' });
  };

  // The server's text of this document has no tab, so one tabbed line is added to its answer to
  // show the viewer's table rule; everything else is the server's answer as it came.
  await page.route('**/api/reports/run', async (route) => {
    const real = await route.fetch();
    const body = await real.json();
    body.data.content += '\nCell one\tCell two';
    await route.fulfill({ response: real, json: body });
  });
  const word = await runAtOnce('Word note');
  await page.unroute('**/api/reports/run');
  assert.equal(await page.textContent('#viewerBadge'), 'Word');
  assert.equal(await page.textContent('#viewerInfo'), 'Word document');
  const wordFile = path.join(fixtures, 'output.docx');
  fs.writeFileSync(wordFile, await bytesOf(word.download_url));
  const read = JSON.parse(execFileSync('/usr/bin/python3', ['-c',
    'import docx, json, sys; d = docx.Document(sys.argv[1]); '
    + 'print(json.dumps([p.text.strip() for p in d.paragraphs if p.text.strip()]))', wordFile]).toString());
  assert.equal(read[0], 'Top region: east');
  const shown = await page.$$eval('#viewerBody .viewer-word > p', (ps) => ps.map((p) => p.textContent));
  assert.deepEqual(shown, read);
  const tableCells = await page.$$eval('#viewerBody .viewer-word table td', (tds) => tds.map((td) => td.textContent));
  assert.deepEqual(tableCells, ['Cell one', 'Cell two'], 'a line with tabs becomes a table row');
  await screenshot(page, 'reports-viewer-word');
  await closeViewer();

  const plain = await runAtOnce('Text note');
  const content = (await bytesOf(plain.download_url)).toString('utf8');
  assert.match(content, /^Top region: east\n/);
  assert.equal(await page.textContent('#viewerBadge'), 'Text');
  assert.equal(await page.textContent('#viewerTitle'), plain.file_name);
  assert.equal(await page.textContent('#viewerBody .viewer-text'), content);
  assert.equal(await page.textContent('#viewerInfo'), `${content.length} characters`);
  await screenshot(page, 'reports-viewer-text');
  await closeViewer();
  assert.deepEqual(unexpectedErrors(page), []);
  await page.close();
});

test('a template file is replaced and a template deleted', async () => {
  const tpl = await uploadByApi('Short lived', 'report.txt');
  const page = await signedInPage(site, '/templates');
  const dialogs = collectDialogs(page);
  const row = `#tplTableBody tr[data-template-id="${tpl.id}"]`;
  await page.click(`${row} button[title="Replace Template File"]`);
  await page.waitForSelector('#replaceModal.show');
  assert.deepEqual([await page.textContent('#replaceName'), await page.textContent('#replaceCurrent')],
    ['Short lived', 'report.txt']);
  await page.click('#doReplaceBtn');
  assert.equal(await waitForDialog(dialogs, 1), 'Please select a new file');
  const newer = path.join(fixtures, 'newer.txt');
  fs.writeFileSync(newer, 'Replaced {% top %}\n');
  await page.setInputFiles('#replaceFile', newer);
  await page.click('#doReplaceBtn');
  await page.waitForSelector('#replaceModal', { state: 'hidden' });
  assert.equal((await bytesOf(`/api/templates/${tpl.id}/download`)).toString(), 'Replaced {% top %}\n');
  assert.equal((await storedTemplate('Short lived')).name, 'Short lived', 'the name stays');

  await page.click(`${row} button[title="Delete"]`);
  assert.equal(await waitForDialog(dialogs, 2), 'Delete this template?');
  await page.waitForSelector(row, { state: 'detached' });
  assert.equal(await storedTemplate('Short lived'), undefined);
  assert.deepEqual(dbRows(site.server, 'SELECT id FROM report_templates WHERE id=?', [tpl.id]), []);
  assert.deepEqual(unexpectedErrors(page), []);
  await page.close();
});

test('the group manager adds, reorders by drag and deletes groups, and the filter follows', async () => {
  const page = await signedInPage(site, '/templates');
  const dialogs = collectDialogs(page);
  await page.click('#manageGroupsBtn');
  await page.waitForSelector('#groupModal.show');
  await page.click('#addGroupBtn');
  assert.equal(await waitForDialog(dialogs, 1), 'Please enter a group name');
  for (const name of ['Finance', 'Sales & <Ops>']) {
    await page.fill('#newGroupName', `  ${name} `);
    await page.click('#addGroupBtn');
    await page.waitForSelector(`#groupListDrag .group-drag-name:text-is("${name}")`);
  }
  const options = (id) => page.$$eval(`#${id} option`, (os) => os.map((o) => o.textContent));
  const storedNames = () => dbRows(site.server,
    'SELECT name FROM report_groups ORDER BY COALESCE(sort_order, 0), id').map((g) => g.name);
  const names = storedNames();
  assert.deepEqual(names.filter((n) => n === 'Finance' || n === 'Sales & <Ops>'), ['Finance', 'Sales & <Ops>'],
    'the names are stored trimmed');
  assert.deepEqual(await page.$$eval('#groupListDrag .group-drag-name', (ns) => ns.map((n) => n.textContent)), names);
  assert.deepEqual(await options('groupFilter'), ['All Groups', ...names]);
  assert.deepEqual(await options('tplGroup'), ['Ungrouped', ...names]);
  assert.deepEqual(await options('editGroup'), ['Ungrouped', ...names]);
  assert.deepEqual(names.slice(0, 2), ['Finance', 'Sales & <Ops>'], 'new groups sort first with order 0');

  const [reorder] = await Promise.all([page.waitForRequest('**/api/report_groups/reorder'),
    page.waitForResponse('**/api/report_groups/reorder'),
    page.dragAndDrop('#groupListDrag .group-drag-item:nth-child(2)', '#groupListDrag .group-drag-item:nth-child(1)')]);
  const ids = Object.fromEntries(dbRows(site.server, 'SELECT id, name FROM report_groups').map((g) => [g.name, g.id]));
  const reordered = ['Sales & <Ops>', 'Finance', ...names.slice(2)];
  assert.deepEqual(reorder.postDataJSON(), { ids: reordered.map((n) => ids[n]) });
  assert.deepEqual(storedNames(), reordered);
  assert.deepEqual(await options('groupFilter'), ['All Groups', ...reordered]);
  assert.deepEqual(await options('editGroup'), ['Ungrouped', ...reordered]);
  await screenshot(page, 'reports-groups');

  await page.click('#groupListDrag .group-drag-item:has-text("Finance") button');
  assert.equal(await waitForDialog(dialogs, 2), 'Delete this group?');
  await page.waitForSelector('#groupListDrag .group-drag-name:text-is("Finance")', { state: 'detached' });
  assert.deepEqual(storedNames(), reordered.filter((n) => n !== 'Finance'));
  await page.click('#groupModal .btn-close');
  await page.waitForSelector('#groupModal', { state: 'hidden' });

  const grouped = await uploadByApi('Grouped one', 'report.txt', { group_id: ids['Sales & <Ops>'] });
  await page.reload();
  await page.waitForSelector(`#tplTableBody tr[data-template-id="${grouped.id}"]`);
  assert.equal(await page.textContent(`#tplTableBody tr[data-template-id="${grouped.id}"] .badge`), 'Sales & <Ops>');
  const all = await page.$$eval('#tplTableBody tr', (trs) => trs.length);
  await page.selectOption('#groupFilter', String(ids['Sales & <Ops>']));
  await page.waitForFunction(() => document.querySelectorAll('#tplTableBody tr').length === 1);
  await page.selectOption('#groupFilter', '0');
  await page.waitForFunction((n) => document.querySelectorAll('#tplTableBody tr').length === n, all);
  await page.fill('#searchInput', 'GROUPED');
  await page.waitForFunction(() => document.querySelectorAll('#tplTableBody tr').length === 1);
  assert.deepEqual(unexpectedErrors(page), []);
  await page.close();
});

const SVG = '<svg xmlns="http://www.w3.org/2000/svg" width="24" height="24"><rect width="24" height="24" fill="#0d6efd"/></svg>';

test('the edit dialog stores the app name, an uploaded icon\'s address and a chosen icon as "ic:" and its name', async () => {
  const tpl = await uploadByApi('Iconic', 'report.txt');
  const page = await signedInPage(site, '/templates');
  const row = `#tplTableBody tr[data-template-id="${tpl.id}"]`;
  await page.click(`${row} button[title="Edit"]`);
  await page.waitForSelector('#editModal.show');
  assert.equal(await page.inputValue('#editName'), 'Iconic');
  // With no icon uploaded yet the picker is not offered.
  await page.waitForSelector('#chooseIconBtn:disabled');
  assert.equal(await page.getAttribute('#chooseIconBtn', 'title'), 'No icons available');

  const svgFile = path.join(fixtures, 'mark.svg');
  fs.writeFileSync(svgFile, SVG);
  const [uploaded] = await Promise.all([page.waitForResponse('**/api/icons/upload'), page.setInputFiles('#iconFile', svgFile)]);
  const url = (await uploaded.json()).url;
  assert.match(url, /^\/static\/icons\/custom_[0-9a-f]{4}\.svg$/);
  await page.waitForFunction((u) => document.getElementById('editAppIcon').value === u, url);
  assert.equal(await page.getAttribute('#editIconPreview img', 'src'), url);
  await page.fill('#editAppName', 'Iconic app');
  await page.click('#saveEditBtn');
  await page.waitForSelector('#editModal', { state: 'hidden' });
  let stored = await storedTemplate('Iconic');
  assert.deepEqual([stored.app_name, stored.app_icon], ['Iconic app', url]);

  // Icons are listed at page load; the uploaded one is now in the picker.
  await page.reload();
  await page.click(`${row} button[title="Edit"]`);
  await page.waitForSelector('#editModal.show');
  await page.click('#editIconPreview');
  await page.waitForSelector('#iconModal.show #iconGrid .icon-cell');
  const name = path.basename(url, '.svg');
  assert.deepEqual(await page.$$eval('#iconGrid .icon-cell', (cs) => cs.map((c) => c.title)), [name]);
  await page.fill('#iconSearch', 'nothing like it');
  assert.equal(await page.textContent('#iconGrid'), 'No icons available');
  await page.fill('#iconSearch', name.toUpperCase());
  await page.click(`#iconGrid .icon-cell[title="${name}"]`);
  await page.waitForSelector('#iconModal', { state: 'hidden' });
  assert.equal(await page.inputValue('#editAppIcon'), `ic:${name}`);
  await page.click('#saveEditBtn');
  await page.waitForSelector('#editModal', { state: 'hidden' });
  stored = await storedTemplate('Iconic');
  assert.equal(stored.app_icon, `ic:${name}`);
  await page.waitForSelector(`${row} img.list-icon[src="${url}"]`);
  assert.equal(await page.$eval(`${row} img.list-icon`, (img) => img.complete && img.naturalWidth > 0), true, 'the icon loads');

  // A built-in icon's token, as the companion app sets it, shows the built-in image.
  await api('PUT', `/api/templates/${tpl.id}`, { app_icon: 'ic:chart_bar' });
  await page.reload();
  await page.waitForSelector(`${row} img.list-icon[src="/static/icons/chart_bar.svg"]`);
  await page.waitForFunction((sel) => document.querySelector(sel).naturalWidth > 0, `${row} img.list-icon`);
  await screenshot(page, 'reports-list');

  await page.click(`${row} button[title="Edit"]`);
  await page.waitForSelector('#editModal.show');
  await page.click('#clearIconBtn');
  assert.equal(await page.$$eval('#editIconPreview img', (imgs) => imgs.length), 0);
  assert.equal(await page.$$eval('#editIconPreview i.fa-image', (is) => is.length), 1);
  await page.click('#saveEditBtn');
  await page.waitForSelector('#editModal', { state: 'hidden' });
  assert.equal((await storedTemplate('Iconic')).app_icon, '');
  assert.deepEqual(unexpectedErrors(page), []);
  await page.close();
});

// Holds the next request to `pattern` until the returned release() is called; `reached` resolves
// once the request has arrived.
async function holdNext(page, pattern) {
  let release;
  const released = new Promise((resolve) => { release = resolve; });
  let reached;
  const arrived = new Promise((resolve) => { reached = resolve; });
  let held = false;
  await page.route(pattern, async (route) => {
    if (held) return route.continue();
    held = true;
    reached(route.request());
    await released;
    return route.continue();
  });
  return { arrived, release };
}

// Records, per opening of the viewer, the title it opened with.
async function countViewerOpens(page) {
  await page.evaluate(() => {
    window.viewerOpens = [];
    document.getElementById('viewerModal').addEventListener('show.bs.modal',
      () => window.viewerOpens.push(document.getElementById('viewerTitle').textContent));
  });
  return () => page.evaluate(() => window.viewerOpens);
}

// The page's clock at a click, as the page hands a run request to its worker to send, and as the
// run dialog starts to open.
async function timeRunDialog(page) {
  await page.evaluate(() => {
    const times = {};
    window.runDialogTimes = times;
    document.addEventListener('click', () => { times.click ??= performance.now(); }, true);
    const post = Worker.prototype.postMessage;
    Worker.prototype.postMessage = function (message, ...rest) {
      if (String(message && message.url).endsWith('/api/reports/run')) times.asked ??= performance.now();
      return post.call(this, message, ...rest);
    };
    document.getElementById('runModal').addEventListener('show.bs.modal', () => {
      times.opening ??= performance.now();
    });
  });
  return () => page.evaluate(() => window.runDialogTimes);
}

// How soon the request then leaves is the browser's affair, which a busy machine delays: the page's
// part is to send it before anything of the dialog, not after its opening as it once did.
test('a report without parameters sends its run with the click, before its dialog opens', async () => {
  await uploadByApi('Quick note', 'report.txt');
  const page = await signedInPage(site, '/templates');
  const link = '#tplTableBody a.tpl-name-link:text-is("Quick note")';
  await page.waitForSelector(link);
  const times = await timeRunDialog(page);
  const started = page.waitForRequest('**/api/reports/run');
  await page.click(link);
  const run = await started;
  await page.waitForSelector('#viewerModal.show');
  const t = await times();
  assert.ok(t.click < t.asked && t.asked < t.opening, `click, run asked, dialog opening: ${JSON.stringify(t)}`);
  assert.deepEqual(run.postDataJSON().param_values, {});
  assert.equal(await page.textContent('#viewerBadge'), 'Text');
  assert.deepEqual(unexpectedErrors(page), []);
  await page.close();
});

test('a run whose dialog is closed opens nothing when its answer comes, and the next run dialog is usable', async () => {
  await uploadByApi('Slow book', 'report.xlsx');
  const page = await signedInPage(site, '/templates');
  const dialogs = collectDialogs(page);
  await page.waitForSelector('#tplTableBody a.tpl-name-link:text-is("Slow book")');
  const viewerOpens = await countViewerOpens(page);
  const slow = await holdNext(page, '**/api/reports/run');
  await openDialog(page, 'runModal', () => page.click('#tplTableBody a.tpl-name-link:text-is("Slow book")'));
  await page.fill('#paramArea [data-param-name="year"]', '2024');
  await page.click('#btnRun');
  await slow.arrived;
  assert.equal(await page.locator('#runCover').count(), 1, 'the dialog is covered while it runs');
  assert.equal(await page.isDisabled('#btnRun'), true);
  await screenshot(page, 'reports-run-slow');

  await page.click('#btnRunCancel');
  await page.waitForSelector('#runModal', { state: 'hidden' });
  await openDialog(page, 'runModal', () => page.click('#tplTableBody a.tpl-name-link:text-is("Slow book")'));
  const state = () => page.evaluate(() => ({
    covered: document.getElementById('runCover') !== null,
    okEnabled: !document.getElementById('btnRun').disabled,
    okText: document.getElementById('btnRun').textContent.trim(),
    fieldsEnabled: [...document.querySelectorAll('#runBody input')].every((i) => !i.disabled),
  }));
  assert.deepEqual(await state(), { covered: false, okEnabled: true, okText: 'OK', fieldsEnabled: true });
  await screenshot(page, 'reports-run-after-cancel');

  // The closed run's answer arrives while the next dialog is open: it changes nothing.
  const late = page.waitForEvent('requestfinished', (r) => r.url().endsWith('/api/reports/run'));
  slow.release();
  await late;
  await page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 0)));
  assert.deepEqual(await state(), { covered: false, okEnabled: true, okText: 'OK', fieldsEnabled: true });
  assert.ok(await page.isVisible('#runModal'));

  const data = await runWith(page, '2024');
  assert.deepEqual(await viewerOpens(), [data.file_name], 'only the run that was not closed opens the viewer');
  assert.deepEqual(dialogs, [], 'the closed run raises no alert');
  assert.deepEqual(unexpectedErrors(page), []);
  await page.close();
});

test('a failed run of a report without parameters shows the failure in place of the spinner', async () => {
  const tpl = await uploadByApi('Failing note', 'report.txt');
  const page = await signedInPage(site, '/templates');
  const dialogs = collectDialogs(page);
  // The stored file goes missing once the dialog has its (empty) parameter list: the run fails.
  const file = dbRows(site.server, 'SELECT file_path FROM report_templates WHERE id=?', [tpl.id])[0].file_path;
  await page.route(`**/api/templates/${tpl.id}/params`, async (route) => {
    const real = await route.fetch();
    fs.rmSync(file);
    await route.fulfill({ response: real });
  });
  await page.waitForSelector('#tplTableBody a.tpl-name-link:text-is("Failing note")');
  await page.click('#tplTableBody a.tpl-name-link:text-is("Failing note")');
  const alerted = await waitForDialog(dialogs, 1);
  const refused = await api('POST', '/api/reports/run', { template_id: tpl.id, param_values: {} });
  assert.ok(refused.status >= 400 && refused.body.detail, JSON.stringify(refused.body));
  const shown = `Generation failed: ${refused.body.detail}`;
  assert.equal(alerted, shown);
  await page.waitForFunction(() => !document.querySelector('#runBody .spinner-border'), null, { timeout: 5000 });
  assert.equal(await page.textContent('#runFailure'), shown, 'the failure stands in place of the spinner');
  assert.equal(await page.locator('#runCover').count(), 0);
  assert.equal(await page.isDisabled('#btnRunCancel'), false);
  await screenshot(page, 'reports-run-failed');
  await page.click('#btnRunCancel');
  await page.waitForSelector('#runModal', { state: 'hidden' });
  assert.deepEqual(unexpectedErrors(page).filter((e) => !/^\d+: .*\/api\/reports\/run$/.test(e)), []);
  await page.close();
});

test('a double click on Upload, on a row\'s Run and on Delete sends one request each', async () => {
  const page = await signedInPage(site, '/templates');
  const dialogs = collectDialogs(page);
  const rowsNamed = (name) => page.locator('#tplTableBody tr', { hasText: name }).count();
  await page.click('#uploadBtn');
  await page.waitForSelector('#uploadModal.show');
  await page.fill('#tplName', 'Twice clicked');
  await page.setInputFiles('#tplFile', path.join(fixtures, 'report.txt'));
  const uploads = await doubleClickRequests(page, '#doUploadBtn', (r) => r.url().endsWith('/api/templates/upload'),
    () => page.waitForSelector('#tplTableBody tr:has-text("Twice clicked")'));
  assert.equal(uploads.length, 1);
  assert.equal(await rowsNamed('Twice clicked'), 1);
  assert.equal(dbRows(site.server, 'SELECT id FROM report_templates WHERE name=?', ['Twice clicked']).length, 1);
  await page.waitForSelector('#uploadModal', { state: 'hidden' });

  const row = 'tr:has-text("Twice clicked")';
  const runs = await doubleClickRequests(page, `#tplTableBody ${row} button[title="Run"]`,
    (r) => r.url().endsWith('/api/reports/run'), () => page.waitForSelector('#viewerModal.show'));
  assert.equal(runs.length, 1, 'a report without parameters runs once');
  await page.click('#viewerModal .btn-close');
  await page.waitForSelector('#viewerModal', { state: 'hidden' });

  const deletes = await doubleClickRequests(page, `#tplTableBody ${row} button[title="Delete"]`,
    (r) => r.method() === 'DELETE' && /\/api\/templates\/\d+$/.test(r.url()),
    () => page.waitForSelector(`#tplTableBody ${row}`, { state: 'detached' }));
  assert.equal(deletes.length, 1);
  assert.deepEqual(dialogs, ['Delete this template?']);
  assert.deepEqual(unexpectedErrors(page), []);
  await page.close();
});

test('a filled formula without a stored value is shown as "= " and its formula', async () => {
  await uploadByApi('Totals book', 'formula.xlsx');
  const page = await signedInPage(site, '/templates');
  await page.waitForSelector('#tplTableBody a.tpl-name-link:text-is("Totals book")');
  await openRunDialog(page, 'Totals book');
  const data = await runWith(page, '2024');
  // The info line names the sheet once the workbook is read whole.
  await page.waitForFunction(() => document.getElementById('viewerInfo').textContent.includes(' | Sheet: '));
  const outFile = path.join(fixtures, 'totals.xlsx');
  fs.writeFileSync(outFile, await bytesOf(data.download_url));
  const cells = JSON.parse(execFileSync('/usr/bin/python3', ['-c', [
    'import json, sys, openpyxl',
    'ws = openpyxl.load_workbook(sys.argv[1]).worksheets[0]',
    'print(json.dumps([[c.coordinate, c.value] for row in ws.iter_rows() for c in row if c.data_type == "f"]))',
  ].join('\n'), outFile]).toString());
  assert.equal(cells.length, 1, 'the total row keeps its one formula');
  const [ref, formula] = cells[0];
  assert.match(formula, /^=SUM\(B2:B\d\)$/);
  const at = await page.evaluate((r) => {
    const row = Number(r.slice(1));
    const tr = document.querySelectorAll('#viewerBody table.viewer-excel tbody tr')[row - 1];
    return [...tr.children].filter((c) => getComputedStyle(c).display !== 'none').map((c) => c.textContent);
  }, ref);
  assert.deepEqual(at.slice(0, 2), ['Total', `= ${formula.slice(1)}`]);
  await screenshot(page, 'reports-viewer-formula');
  assert.deepEqual(unexpectedErrors(page), []);
  await page.close();
});

test('the Markers dialog names a Word marker\'s place and wraps long texts', async () => {
  const tpl = await uploadByApi('Word places', 'markers.docx');
  const stored = JSON.parse(dbRows(site.server, 'SELECT markers_json FROM report_templates WHERE id=?', [tpl.id])[0].markers_json);
  const page = await signedInPage(site, '/templates');
  await page.click(`#tplTableBody tr[data-template-id="${tpl.id}"] button[title="Markers"]`);
  await page.waitForSelector('#markersModal.show');
  const shown = await page.$$eval('#markersBody tbody tr', (trs) => trs.map((tr) =>
    ({ cells: [...tr.cells].map((c) => c.textContent), tooltip: tr.cells[0].title })));
  const places = { 'w:tc': 'Table cell', 'w:p': 'Paragraph' };
  assert.ok(stored.length >= 1);
  assert.deepEqual(shown, stored.map((m) => ({
    cells: [places[/^&lt;(w:tc|w:p)\b/.exec(m.cell_ref)[1]], m.dataset_name, 'None'], tooltip: m.cell_ref })));
  assert.ok(shown.some((m) => m.cells[0] === 'Table cell'));
  assert.equal((await page.textContent('#markersBody')).includes('&lt;'), false);
  const fits = await page.$eval('#markersModal .modal-content', (box) => box.scrollWidth <= box.clientWidth);
  assert.ok(fits, 'nothing runs past the dialog');
  await screenshot(page, 'reports-markers-word');
  assert.deepEqual(unexpectedErrors(page), []);
  await page.close();
});
