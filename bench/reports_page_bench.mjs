// The reports page in Chromium: from the run request of a 10000 x 10 workbook to the drawn and
// painted first screen of the table, split into server run, transfer, answer handling, cutting
// the workbook's first rows out, parsing them, drawing and layout with paint; then the time until
// the last row is drawn once scrolled to the end (the whole workbook read), with the page's JS heap and node count; beside
// it, in the same page on the same workbook, two peers: the sheet library's own HTML writer set
// as markup, and cells added one by one to a table already on the page.
//
//   node bench/reports_page_bench.mjs [--rounds 3] [--rows 10000] [--cols 10]
// TBN_BIN picks the server (default build-rel/tabulon when built, else build-test/tabulon).
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const root = path.resolve(here, '..');
if (!process.env.TBN_BIN) {
  const release = path.join(root, 'build-rel', 'tabulon');
  process.env.TBN_BIN = fs.existsSync(release) ? release : path.join(root, 'build-test', 'tabulon');
}
const { startServer, registerAdmin, launchBrowser, storeToken } = await import('../tests/browser/lib.mjs');
const { addLargeReport } = await import('../tests/browser/session.mjs');

function option(name, fallback) {
  const at = process.argv.indexOf(`--${name}`);
  return at === -1 ? fallback : Number(process.argv[at + 1]);
}
const ROUNDS = option('rounds', 3);
const ROWS = option('rows', 10000);
const COLS = option('cols', 10);

const fixtures = fs.mkdtempSync(path.join(os.tmpdir(), 'tbn-reports-bench-'));
execFileSync('/usr/bin/python3', [path.join(root, 'tests', 'browser', 'report_fixtures.py'), fixtures,
  '--rows', String(ROWS), '--cols', String(COLS)]);

const server = await startServer();
const browser = await launchBrowser();
try {
  const admin = await registerAdmin(server);
  await addLargeReport(server, admin.token, fixtures);

  console.log(`reports page bench: ${ROWS} x ${COLS} workbook, ${ROUNDS} rounds, server ${process.env.TBN_BIN}`);
  const results = [];
  for (let round = 0; round < ROUNDS; round += 1) results.push(await oneRound(admin));
  const median = (key) => {
    const values = results.map((r) => r[key]).sort((a, b) => a - b);
    return values[Math.floor(values.length / 2)];
  };
  const ms = (key) => `${median(key).toFixed(0).padStart(7)} ms`;
  console.log('median over rounds:');
  console.log(`  run request to painted table ${ms('total')}  (first screen ${ms('firstScreen')} after the run's answer)`);
  console.log(`    server run                 ${ms('server')}`);
  console.log(`    transfer (answer + book)   ${ms('transfer')}  (${(median('answerBytes') / 1e6).toFixed(1)} MB answer, ${(median('bookBytes') / 1e6).toFixed(1)} MB book)`);
  console.log(`    answer handling            ${ms('handling')}  (of which JSON.parse ${ms('answerParse')})`);
  console.log(`    first rows cut from book   ${ms('cutting')}`);
  console.log(`    parsing (first rows)       ${ms('parsing')}`);
  console.log(`    drawing (DOM built)        ${ms('drawing')}`);
  console.log(`    layout and paint           ${ms('paint')}`);
  console.log(`  answer to last row drawn    ${ms('lastRow')}  (scrolled to the end at once)`);
  console.log(`  page JS heap after GC        ${(median('heapAfter') / 1e6).toFixed(1).padStart(7)} MB (before the run ${(median('heapBefore') / 1e6).toFixed(1)} MB), ${median('nodes')} DOM nodes`);
  console.log('  peers on the same workbook (build + layout and paint):');
  console.log(`    this page's drawing         ${(median('drawing') + median('paint')).toFixed(0).padStart(7)} ms`);
  console.log(`    sheet library HTML as markup ${ms('peerHtml')}`);
  console.log(`    cell by cell, live table    ${ms('peerLive')}`);
} finally {
  await browser.close();
  await server.stop();
  fs.rmSync(fixtures, { recursive: true, force: true });
}

async function oneRound(admin) {
  const page = await browser.context.newPage();
  await storeToken(page, server, admin.token);
  await page.goto(`${server.url}/templates`);
  await page.waitForSelector('#tplTableBody a.tpl-name-link:text-is("Big book")');
  const cdp = await page.context().newCDPSession(page);
  await cdp.send('Performance.enable');
  const heap = async () => {
    await cdp.send('HeapProfiler.collectGarbage');
    const { metrics } = await cdp.send('Performance.getMetrics');
    return Object.fromEntries(metrics.map((m) => [m.name, m.value]));
  };
  const before = await heap();
  // Times the page's own calls from outside: the library's read and the info line's change.
  await page.evaluate(() => {
    const read = XLSX.read;
    window.benchTimes = {};
    XLSX.read = function (data, opts) {
      window.benchTimes.readStart = performance.now();
      window.benchBytes = data;
      const book = read.call(this, data, opts);
      window.benchTimes.readEnd = performance.now();
      return book;
    };
    const parse = JSON.parse;
    JSON.parse = function (text, reviver) {
      const start = performance.now();
      const value = parse.call(this, text, reviver);
      if (text.length > 1e6) window.benchTimes.answerParse = performance.now() - start;
      return value;
    };
    const info = document.getElementById('viewerInfo');
    new MutationObserver(() => {
      if (!info.textContent.includes(' rows × ') || window.benchTimes.drawn) return;
      window.benchTimes.drawn = performance.now();
      requestAnimationFrame(() => requestAnimationFrame(() => { window.benchTimes.painted = performance.now(); }));
    }).observe(info, { childList: true, characterData: true, subtree: true });
  });
  const dialogs = [];
  page.on('dialog', (d) => { dialogs.push(d.message()); d.dismiss(); });
  await page.click('#tplTableBody a.tpl-name-link:text-is("Big book")');
  try {
    await page.waitForFunction(() => window.benchTimes.painted || window.benchTimes.failed, null, { timeout: 300000 });
  } catch (error) {
    throw new Error(`no drawn table: ${await page.textContent('#viewerInfo')} ${JSON.stringify(dialogs)}`);
  }
  const times = await page.evaluate(() => {
    const entries = performance.getEntriesByType('resource');
    const run = entries.find((e) => e.name.endsWith('/api/reports/run'));
    const book = entries.filter((e) => e.name.includes('/api/reports/download/')).pop();
    return { t: window.benchTimes, run: run.toJSON(), book: book.toJSON() };
  });
  const lastRow = await page.evaluate((last) => new Promise((resolve) => {
    const body = document.getElementById('viewerBody');
    const look = () => {
      body.scrollTop = body.scrollHeight;
      const rows = body.querySelectorAll('table.viewer-excel tbody tr');
      const cell = rows.length ? rows[rows.length - 1].firstElementChild : null;
      if (cell && cell.textContent === last) {
        requestAnimationFrame(() => requestAnimationFrame(() => resolve(performance.now())));
      } else requestAnimationFrame(look);
    };
    look();
  }), String((ROWS - 1) * COLS));
  const after = await heap();
  const { t, run, book } = times;
  const result = {
    total: t.painted - run.startTime,
    firstScreen: t.painted - run.responseEnd,
    lastRow: lastRow - run.responseEnd,
    server: run.responseStart - run.requestStart,
    transfer: (run.responseEnd - run.responseStart) + (book.responseEnd - book.requestStart),
    handling: book.requestStart - run.responseEnd,
    answerParse: t.answerParse || 0,
    cutting: t.readStart - book.responseEnd,
    parsing: t.readEnd - t.readStart,
    drawing: t.drawn - t.readEnd,
    paint: t.painted - t.drawn,
    answerBytes: run.encodedBodySize, bookBytes: book.encodedBodySize,
    heapBefore: before.JSHeapUsedSize, heapAfter: after.JSHeapUsedSize, nodes: after.Nodes,
  };
  Object.assign(result, await peers(page));
  console.log(`  round: total ${result.total.toFixed(0)} ms, server ${result.server.toFixed(0)}, `
    + `transfer ${result.transfer.toFixed(0)}, handling ${result.handling.toFixed(0)} (parse ${result.answerParse.toFixed(0)}), cutting ${result.cutting.toFixed(0)}, parsing ${result.parsing.toFixed(0)}, `
    + `drawing ${result.drawing.toFixed(0)}, paint ${result.paint.toFixed(0)}, first screen after the answer `
    + `${result.firstScreen.toFixed(0)}, last row ${result.lastRow.toFixed(0)}, heap ${(result.heapAfter / 1e6).toFixed(1)} MB; peers: markup ${result.peerHtml.toFixed(0)}, `
    + `live cells ${result.peerLive.toFixed(0)}`);
  await page.close();
  return result;
}

// Each peer replaces the viewer's body, so it is laid out under the same styles.
function peers(page) {
  return page.evaluate(async () => {
    const painted = () => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
    const body = document.getElementById('viewerBody');
    const sheet = XLSX.read(window.benchBytes, { type: 'array', cellStyles: true });
    const ws = sheet.Sheets[sheet.SheetNames[0]];
    body.textContent = '';
    await painted();

    let start = performance.now();
    body.innerHTML = XLSX.utils.sheet_to_html(ws, { header: '', footer: '' });
    body.querySelector('table').className = 'viewer-excel';
    await painted();
    const peerHtml = performance.now() - start;
    body.textContent = '';
    await painted();

    start = performance.now();
    const range = XLSX.utils.decode_range(ws['!ref']);
    const table = document.createElement('table');
    table.className = 'viewer-excel';
    const tbody = document.createElement('tbody');
    table.appendChild(tbody);
    body.appendChild(table);
    for (let r = range.s.r; r <= range.e.r; r += 1) {
      const tr = document.createElement('tr');
      tbody.appendChild(tr);
      for (let c = range.s.c; c <= range.e.c; c += 1) {
        const cell = ws[XLSX.utils.encode_cell({ r, c })];
        const td = document.createElement(r === range.s.r ? 'th' : 'td');
        tr.appendChild(td);
        td.textContent = cell ? String(cell.w ?? cell.v ?? '') : '';
      }
    }
    await painted();
    const peerLive = performance.now() - start;
    return { peerHtml, peerLive };
  });
}
