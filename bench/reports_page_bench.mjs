// The reports page in Chromium, on a 10000 x 10 workbook: from the run's answer (the run
// request's responseEnd, when the last byte the page reads is in) to the first screen of rows painted in the
// shown viewer, and from the click and the run request to it, split into the server's run, the answer's
// transfer, the book's fetch and transfer, the viewer shown and its fade, the first rows drawn,
// the whole workbook read (the info line names the sheet); then the time until the last row is
// drawn once scrolled to the end, with the page's JS heap and node count. Beside it, in the same
// page, two peers from their own runs: the answer and the workbook read whole, then the sheet
// library's own HTML set as markup, or cells added one by one to a table on the page. Each figure
// is printed as min / median / max over the rounds.
//
// With --before REF, every other round runs the page as it was at the git commit REF (its
// templates.html, the page script and the page kit joined from its web/joined/templates/ and
// web/joined/auth/ files, served in place of today's by the browser), so that the two roads are
// measured side by side on one server.
//
//   node bench/reports_page_bench.mjs [--rounds 5] [--rows 10000] [--cols 10] [--before REF]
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
const { workerRequestBytes } = await import('../tests/browser/worker_network.mjs');

function option(name, fallback) {
  const at = process.argv.indexOf(`--${name}`);
  return at === -1 ? fallback : Number(process.argv[at + 1]);
}
const ROUNDS = option('rounds', 5);
const ROWS = option('rows', 10000);
const COLS = option('cols', 10);
const BEFORE = process.argv.includes('--before') ? process.argv[process.argv.indexOf('--before') + 1] : null;

// The page and its script at REF, as the server would have handed them out.
function pageAt(ref) {
  const show = (file) => execFileSync('git', ['-C', root, 'show', `${ref}:${file}`]).toString();
  const build = show('CMakeLists.txt');
  // A script joined from web/joined/NAME/ at REF; null where REF has no such script.
  const joined = (name) => {
    const listed = new RegExp(`"${name}\\|([^"]+)"`).exec(build);
    return listed && listed[1].split(' ').map((part) => show(`web/joined/${name}/${part}.js`)).join('\n');
  };
  // The page's shared pieces at REF (none before they were written) go in as the build puts them.
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'tbn-reports-page-'));
  let pieces = [];
  try {
    pieces = execFileSync('git', ['-C', root, 'ls-tree', '--name-only', `${ref}:web/en/partials`],
      { stdio: ['ignore', 'pipe', 'ignore'] }).toString().split('\n').filter(Boolean);
  } catch { /* a page without pieces stands as written */ }
  fs.mkdirSync(path.join(folder, 'partials'));
  for (const name of pieces) fs.writeFileSync(path.join(folder, 'partials', name), show(`web/en/partials/${name}`));
  fs.writeFileSync(path.join(folder, 'page.html'), show('web/en/templates/templates.html'));
  execFileSync('/usr/bin/python3', [path.join(root, 'scripts', 'join_pages.py'), path.join(folder, 'partials'),
    path.join(folder, 'page.html'), path.join(folder, 'joined.html')]);
  const html = fs.readFileSync(path.join(folder, 'joined.html'), 'utf8');
  fs.rmSync(folder, { recursive: true, force: true });
  return { html, script: joined('templates'), kit: joined('auth') };
}
const oldPage = BEFORE ? pageAt(BEFORE) : null;

const fixtures = fs.mkdtempSync(path.join(os.tmpdir(), 'tbn-reports-bench-'));
execFileSync('/usr/bin/python3', [path.join(root, 'tests', 'browser', 'report_fixtures.py'), fixtures,
  '--rows', String(ROWS), '--cols', String(COLS)]);

const server = await startServer();
const browser = await launchBrowser();
try {
  const admin = await registerAdmin(server);
  await addLargeReport(server, admin.token, fixtures);

  const listed = await server.api('GET', '/api/templates', { token: admin.token });
  const templateId = listed.body.data.find((t) => t.name === 'Big book').id;

  console.log(`reports page bench: ${ROWS} x ${COLS} workbook, ${ROUNDS} rounds, server ${process.env.TBN_BIN}`);
  console.log('  "the answer" is the run request\'s responseEnd (the last byte the page reads); figures: min / median / max');
  const roads = { now: [], before: [] };
  const rounds = oldPage ? ROUNDS * 2 : ROUNDS;
  for (let round = 0; round < rounds; round += 1) {
    const road = oldPage && round % 2 === 1 ? 'before' : 'now';
    roads[road].push(await oneRound(admin, templateId, road));
  }
  summary('today\'s page', roads.now);
  if (oldPage) summary(`the page at ${BEFORE}`, roads.before);
} finally {
  await browser.close();
  await server.stop();
  fs.rmSync(fixtures, { recursive: true, force: true });
}

function summary(title, results) {
  console.log(`${title}:`);
  const spread = (key) => {
    const values = results.map((r) => r[key]).sort((a, b) => a - b);
    return [values[0], values[Math.floor(values.length / 2)], values[values.length - 1]];
  };
  const ms = (key) => `${spread(key).map((v) => v.toFixed(0).padStart(5)).join(' /')} ms`;
  const mb = (key) => spread(key).map((v) => (v / 1e6).toFixed(1)).join(' / ');
  console.log(`  click to painted first screen        ${ms('fromClick')}`);
  console.log(`  run request to painted first screen ${ms('total')}`);
  console.log(`  answer to painted first screen      ${ms('firstScreen')}`);
  console.log(`  answer's first byte to it           ${ms('fromFirstByte')}`);
  console.log(`    server run                        ${ms('server')}`);
  console.log(`    answer transfer                   ${ms('answerTransfer')}  (${mb('answerBytes')} MB received of ${mb('wholeBytes')} MB)`);
  console.log(`    book fetch start after the answer ${ms('bookStart')}  (negative: before it)`);
  console.log(`    book transfer                     ${ms('bookTransfer')}  (${mb('bookBytes')} MB)`);
  console.log(`    viewer shown after the answer     ${ms('displayed')}  (its fade ends at ${ms('faded')})`);
  console.log(`    first rows drawn after the answer ${ms('drawn')}`);
  console.log(`    whole book read after the answer  ${ms('read')}`);
  console.log(`  answer to last row drawn            ${ms('lastRow')}  (scrolled to the end at once)`);
  console.log(`  page JS heap after GC               ${mb('heapAfter')} MB (before the run ${mb('heapBefore')} MB), ${spread('nodes').join(' / ')} DOM nodes`);
  console.log('  peers on the same workbook, each from its own run (answer read whole, book read whole):');
  console.log(`    sheet library HTML as markup: answer to painted ${ms('htmlFirst')}, run request to painted ${ms('htmlTotal')}`);
  console.log(`    cell by cell, live table:     answer to painted ${ms('liveFirst')}, run request to painted ${ms('liveTotal')}`);
}

async function oneRound(admin, templateId, road) {
  const page = await browser.context.newPage();
  if (road === 'before') {
    await page.route((url) => url.pathname === '/templates', (route) => route.fulfill({ contentType: 'text/html; charset=utf-8', body: oldPage.html }));
    await page.route(/\/static\/js\/templates\.js/, (route) => route.fulfill({ contentType: 'text/javascript', body: oldPage.script }));
    if (oldPage.kit) await page.route(/\/static\/js\/auth\.js/, (route) => route.fulfill({ contentType: 'text/javascript', body: oldPage.kit }));
  }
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
  // Times the page from outside: the viewer's display and fade, the first rows in its table, the
  // info line's naming of the sheet; the first screen is painted in the first frame after the
  // table is drawn in the displayed viewer.
  await page.evaluate(() => {
    window.benchTimes = {};
    const viewer = document.getElementById('viewerModal');
    const info = document.getElementById('viewerInfo');
    const look = () => {
      const t = window.benchTimes;
      if (!t.displayed && getComputedStyle(viewer).display !== 'none') t.displayed = performance.now();
      if (!t.drawn && viewer.querySelectorAll('#viewerBody table.viewer-excel tbody tr').length > 1) t.drawn = performance.now();
      if (!t.read && info.textContent.includes(' | Sheet: ')) t.read = performance.now();
      if (t.displayed && t.drawn && !t.framed) {
        t.framed = true;
        requestAnimationFrame(() => requestAnimationFrame(() => { t.painted = performance.now(); }));
      }
    };
    new MutationObserver(look).observe(viewer, { attributes: true, childList: true, characterData: true, subtree: true });
    viewer.addEventListener('shown.bs.modal', () => { window.benchTimes.faded = performance.now(); });
    document.addEventListener('click', () => { window.benchTimes.clicked ??= performance.now(); }, true);
  });
  const dialogs = [];
  page.on('dialog', (d) => { dialogs.push(d.message()); d.dismiss(); });
  // The run is fetched by a worker, whose timings the page does not list: they come from the
  // browser's own record of the request, which ends early when the viewer reads only a part.
  const runRecord = new Promise((resolve) => {
    const seen = (request) => {
      if (request.url().endsWith('/api/reports/run')) resolve(request);
    };
    page.on('requestfinished', seen);
    page.on('requestfailed', seen);
  });
  const received = await workerRequestBytes(page, '/api/reports/run');
  await page.click('#tplTableBody a.tpl-name-link:text-is("Big book")');
  try {
    await page.waitForFunction(() => window.benchTimes.painted && window.benchTimes.faded && window.benchTimes.read, null,
      { timeout: 300000 });
  } catch (error) {
    throw new Error(`no drawn table: ${await page.textContent('#viewerInfo')} ${JSON.stringify(dialogs)}`);
  }
  const times = await page.evaluate(() => {
    const entries = performance.getEntriesByType('resource');
    const book = entries.filter((e) => e.name.includes('/api/reports/download/')).shift();
    return { t: window.benchTimes, book: book.toJSON(), origin: performance.timeOrigin };
  });
  const record = await runRecord;
  const timing = record.timing();
  const base = timing.startTime - times.origin;
  const run = {
    startTime: base, requestStart: base + timing.requestStart, responseStart: base + timing.responseStart,
    responseEnd: base + timing.responseEnd,
  };
  await received.done;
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
  const { t, book } = times;
  const answer = run.responseEnd;
  const result = {
    total: t.painted - run.startTime,
    fromClick: t.painted - t.clicked,
    firstScreen: t.painted - answer,
    fromFirstByte: t.painted - run.responseStart,
    server: run.responseStart - run.requestStart,
    answerTransfer: run.responseEnd - run.responseStart,
    bookStart: book.startTime - answer,
    bookTransfer: book.responseEnd - book.requestStart,
    read: t.read - answer,
    displayed: t.displayed - answer,
    faded: t.faded - answer,
    drawn: t.drawn - answer,
    lastRow: lastRow - answer,
    answerBytes: received.bytes, bookBytes: book.encodedBodySize,
    heapBefore: before.JSHeapUsedSize, heapAfter: after.JSHeapUsedSize, nodes: after.Nodes,
  };
  Object.assign(result, await peers(page, templateId));
  const f = (v) => v.toFixed(0);
  console.log(`  ${road} round: answer to first screen ${f(result.firstScreen)} ms (run request to it ${f(result.total)}), `
    + `server ${f(result.server)}, answer transfer ${f(result.answerTransfer)}, book start ${f(result.bookStart)}, `
    + `shown ${f(result.displayed)}, drawn ${f(result.drawn)}, faded ${f(result.faded)}, read ${f(result.read)}, `
    + `last row ${f(result.lastRow)}, heap ${(result.heapAfter / 1e6).toFixed(1)} MB; peers from their answer: `
    + `markup ${f(result.htmlFirst)}, live cells ${f(result.liveFirst)}`);
  await page.close();
  return result;
}

// Each peer makes its own run and draws the whole sheet into the viewer's body, so it is laid
// out under the same styles: the answer read whole, the book fetched and read whole, then
// the sheet library's HTML set as markup, or cells added one by one to a table on the page.
function peers(page, templateId) {
  return page.evaluate(async (id) => {
    const XLSX = window.XLSX || await window.sheetStart.library();
    const painted = () => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
    const body = document.getElementById('viewerBody');
    const markup = (ws) => {
      body.innerHTML = XLSX.utils.sheet_to_html(ws, { header: '', footer: '' });
      body.querySelector('table').className = 'viewer-excel';
    };
    const live = (ws) => {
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
    };
    const runs = [];
    for (const draw of [markup, live]) {
      body.textContent = '';
      await painted();
      performance.clearResourceTimings();
      const start = performance.now();
      const response = await fetch('/api/reports/run', {
        method: 'POST', headers: { 'Content-Type': 'application/json' },
        body: JSON.stringify({ template_id: id, param_values: {} }),
      });
      const answer = JSON.parse(await response.text());
      const book = await fetch(answer.data.download_url);
      const bytes = await book.arrayBuffer();
      const workbook = XLSX.read(bytes, { type: 'array', cellStyles: true });
      draw(workbook.Sheets[workbook.SheetNames[0]]);
      await painted();
      const end = performance.now();
      const run = performance.getEntriesByType('resource').find((e) => e.name.endsWith('/api/reports/run'));
      runs.push({ first: end - run.responseEnd, total: end - start, bytes: run.encodedBodySize });
    }
    body.textContent = '';
    return { htmlFirst: runs[0].first, htmlTotal: runs[0].total, liveFirst: runs[1].first, liveTotal: runs[1].total,
      wholeBytes: runs[0].bytes };
  }, templateId);
}
