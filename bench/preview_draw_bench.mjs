// The data-set page's preview of every row ("Max preview rows" 0) in Chromium, on a SQLite table
// of 20000 rows: from the preview's answer (its responseEnd) to the first screen of rows painted,
// and to the last row in the table (the box is scrolled to its end once the first screen shows);
// the longest task the page ran meanwhile (how long a click would wait). With --before REF every
// other round runs the page's scripts as they were at the git commit REF (the page kit joined from
// its web/joined/auth/ files and datasets.js, served by the browser in place of today's), so both
// are measured side by side on one server.
//
//   node bench/preview_draw_bench.mjs [--rounds 5] [--rows 20000] [--before REF]
// TBN_BIN picks the server (default build-release/tabulon when built, else build-test/tabulon).
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const root = path.resolve(here, '..');
if (!process.env.TBN_BIN) {
  const release = path.join(root, 'build-release', 'tabulon');
  process.env.TBN_BIN = fs.existsSync(release) ? release : path.join(root, 'build-test', 'tabulon');
}
const NOW = process.env.TBN_BIN;
const { startServer, registerAdmin, launchBrowser, storeToken } = await import('../tests/browser/lib.mjs');

function option(name, fallback) {
  const at = process.argv.indexOf(`--${name}`);
  return at === -1 ? fallback : process.argv[at + 1];
}
const ROUNDS = Number(option('rounds', 5));
const ROWS = Number(option('rows', 20000));
const BEFORE = option('before', null);

const fixtures = fs.mkdtempSync(path.join(os.tmpdir(), 'tbn-preview-draw-'));
const file = path.join(fixtures, 'rows.db');
execFileSync('/usr/bin/python3', ['-c', [
  'import sqlite3,sys', 'c=sqlite3.connect(sys.argv[1])',
  'c.execute("CREATE TABLE t(id INTEGER, region TEXT, amount REAL, note TEXT, big INTEGER, day TEXT)")',
  'c.executemany("INSERT INTO t VALUES (?,?,?,?,?,?)", [(i, ("East","West","Nord-Süd")[i%3], i*1.25, '
    + 'None if i%7==0 else "note \\"%d\\"" % i, 9007199254740993+i, "2024-%02d-%02d" % (i%12+1, i%28+1)) '
    + 'for i in range(int(sys.argv[2]))])',
  'c.commit()'].join('\n'), file, String(ROWS)]);

// The page's scripts at REF, as the server would have handed them out.
function scriptsAt(ref) {
  const show = (name) => execFileSync('git', ['-C', root, 'show', `${ref}:${name}`]).toString();
  const listed = /"auth\|([^"]+)"/.exec(show('CMakeLists.txt'))[1].split(' ');
  return {
    '/static/js/auth.js': listed.map((part) => show(`web/joined/auth/${part}.js`)).join('\n'),
    '/static/js/datasets.js': show('web/en/static/js/datasets.js'),
  };
}
const oldScripts = BEFORE ? scriptsAt(BEFORE) : null;

const server = await startServer();
const admin = await registerAdmin(server);
const api = (method, route, json) => server.api(method, route, { token: admin.token, json });
const source = await api('POST', '/api/datasources', { name: 'rows', db_type: 'sqlite', file_path: file });
const dataset = await api('POST', '/api/datasets',
  { datasource_id: source.body.data.id, name: 'bench_rows', query_sql: 'SELECT * FROM t ORDER BY id' });
if (dataset.status !== 200) throw new Error(JSON.stringify(dataset.body));
await api('PUT', '/api/settings/preview_max_rows', { value: '0' });
const id = dataset.body.data.id;

const browser = await launchBrowser();
try {
  console.log(`preview draw bench: ${ROWS} rows x 6 columns, ${ROUNDS} rounds, server ${NOW}; figures min / median / max`);
  const roads = { now: [], before: [] };
  for (let round = 0; round < ROUNDS; round += 1) {
    roads.now.push(await oneRound(null));
    if (oldScripts) roads.before.push(await oneRound(oldScripts));
  }
  summary('today\'s page', roads.now);
  if (oldScripts) summary(`the page at ${BEFORE}`, roads.before);
} finally {
  await browser.close();
  await server.stop();
  fs.rmSync(fixtures, { recursive: true, force: true });
}

function summary(title, results) {
  const spread = (key) => {
    const values = results.map((r) => r[key]).sort((a, b) => a - b);
    return [values[0], values[Math.floor(values.length / 2)], values[values.length - 1]]
      .map((v) => v.toFixed(0).padStart(6)).join(' /');
  };
  console.log(`${title}:`);
  console.log(`  server run and transfer (request to responseEnd)  ${spread('server')} ms`);
  console.log(`  answer to first screen painted                    ${spread('first')} ms`);
  console.log(`  answer to last row in the table                   ${spread('last')} ms`);
  console.log(`  longest task from the answer to the last row      ${spread('longest')} ms`);
}

async function oneRound(scripts) {
  const page = await browser.context.newPage();
  if (scripts) {
    await page.route((url) => url.pathname in scripts, (route) => route.fulfill(
      { contentType: 'text/javascript', body: scripts[new URL(route.request().url()).pathname] }));
  }
  await storeToken(page, server, admin.token);
  await page.goto(`${server.url}/datasets`);
  const button = page.locator('#dsTableBody tr', { hasText: 'bench_rows' }).locator('button[title="Preview"]');
  await button.waitFor();
  await page.evaluate((rows) => {
    const t = window.benchTimes = { tasks: [] };
    new PerformanceObserver((list) => list.getEntries().forEach((e) => t.tasks.push([e.startTime, e.duration])))
      .observe({ type: 'longtask' });
    const area = document.getElementById('previewContent');
    // The last row counts once it is in the table: drawn with the rest, or drawn once the box is
    // scrolled to its end after the first screen (a table holding only the rows in sight).
    const look = () => {
      const body = area.querySelector('tbody');
      const count = body ? body.rows.length : 0;
      if (!t.first && count > 0) {
        t.first = true;
        // The box scrolls once its dialog shows it.
        const toEnd = () => {
          const box = area.querySelector('[role=region]');
          if (box.clientHeight) box.scrollTop = box.scrollHeight;
          else requestAnimationFrame(toEnd);
        };
        requestAnimationFrame(() => requestAnimationFrame(() => { t.painted = performance.now(); toEnd(); }));
      }
      const end = body && body.querySelector(`tr[aria-rowindex="${rows + 1}"]`);
      if (!t.last && (count === rows || end)) t.last = performance.now();
    };
    new MutationObserver(look).observe(area, { childList: true, subtree: true });
  }, ROWS);
  const answered = page.waitForResponse((r) => r.url().endsWith(`/api/datasets/${id}/preview`),
    { timeout: 300000 });
  await button.click();
  const response = await answered;
  await page.waitForFunction(() => window.benchTimes.painted && window.benchTimes.last, null, { timeout: 300000 });
  const timing = response.request().timing();
  const t = await page.evaluate(() => ({ ...window.benchTimes, origin: performance.timeOrigin }));
  const end = timing.startTime - t.origin + timing.responseEnd;
  const longest = Math.max(0, ...t.tasks.filter(([start, length]) => start + length > end && start < t.last)
    .map(([, length]) => length));
  await page.close();
  return { server: timing.responseEnd - timing.requestStart, first: t.painted - end, last: t.last - end, longest };
}
