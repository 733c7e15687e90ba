// Time to useful content of the Reports, Users and Home pages of a signed-in admin on a throttled
// phone: Chromium's own throttling (150 ms latency, 1.6 Mbit/s down, 750 kbit/s up, the CPU four
// times slower) at 390 x 844. Useful content is the Reports list with its rows, the Users list
// with its rows, Home with its cards and the user's name in the bar: the time of the first frame
// that shows it. Beside it the first paint, and when auth.js and /api/auth/me were asked for. A
// cold visit starts from an empty cache; a warm one follows it in the same browser context.
// Figures are min / median / max over the rounds.
//
// With --before REF, the forms take turns on one server: today's pages as built into it, and the
// pages as they were at the git commit REF (the three pages joined from their pieces at REF, the
// page kit and page scripts joined from its files, its style sheet), handed out in their place by
// a small proxy in front of the same server, versioned and compressed as the build does. Both
// forms go through the proxy.
//
//   node bench/page_start_bench.mjs [--rounds 5] [--before REF]
// TBN_BIN picks today's server (default build-release/tabulon when built, else build-test/tabulon).
import { execFileSync } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import zlib from 'node:zlib';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
if (!process.env.TBN_BIN) {
  const release = path.join(root, 'build-release', 'tabulon');
  process.env.TBN_BIN = fs.existsSync(release) ? release : path.join(root, 'build-test', 'tabulon');
}
const { startServer, registerAdmin } = await import('../tests/browser/lib.mjs');
const { chromium } = await import(path.join(root, 'web', 'node_modules', 'playwright-core', 'index.mjs'));

function option(name, fallback) {
  const at = process.argv.indexOf(`--${name}`);
  return at === -1 ? fallback : process.argv[at + 1];
}
const ROUNDS = Number(option('rounds', '5'));
const BEFORE = option('before', null);
const TEMPLATES = 12;
const USERS = 12;

const THROTTLING = { offline: false, latency: 150, downloadThroughput: 1.6e6 / 8, uploadThroughput: 750e3 / 8 };
const PHONE = { width: 390, height: 844 };

// Per page: what shows its useful content, tested in the page on every change.
const PAGES = [
  { name: 'Reports rows', path: '/templates',
    shown: `document.querySelectorAll('#tplTableBody a.tpl-name-link').length >= ${TEMPLATES}` },
  { name: 'Users rows', path: '/users',
    shown: `document.querySelectorAll('#userTableBody tr[data-user-id]').length >= ${USERS + 1}` },
  { name: 'Home cards and name', path: '/',
    shown: "document.querySelectorAll('.dashboard-card').length === 8 && " +
      "(document.getElementById('navUser') || {}).textContent === 'admin'" },
];

// Each test is written into the page before its own scripts: the first frame after it holds is
// the one that paints the content.
function watcher(tests) {
  return `(() => {
    const shown = (${tests});
    const path = location.pathname;
    if (!(path in shown)) return;
    const look = () => {
      if (window.benchShown !== undefined || !document.body) return;
      let holds = false;
      try { holds = shown[path](); } catch (e) { holds = false; }
      if (!holds) return;
      window.benchShown = null;
      observer.disconnect();
      requestAnimationFrame((at) => { window.benchShown = at; });
    };
    const observer = new MutationObserver(look);
    observer.observe(document, { childList: true, subtree: true, characterData: true });
  })();`;
}
const WATCHER = watcher(`{${PAGES.map((p) => `${JSON.stringify(p.path)}: () => ${p.shown}`).join(', ')}}`);

const fixtures = fs.mkdtempSync(path.join(os.tmpdir(), 'tbn-page-start-'));
const book = path.join(fixtures, 'report.xlsx');
execFileSync('/usr/bin/python3', ['-c', `import openpyxl, sys
wb = openpyxl.Workbook(); ws = wb.active; ws.title = "Report"
ws["A1"], ws["B1"] = "Région", "Amount"; ws["A2"] = "{% sales vfill %}"
wb.save(sys.argv[1])`, book]);

// The same records on every server: report groups, templates in them, users.
async function filled(server) {
  const admin = await registerAdmin(server);
  const api = async (method, route, json) => {
    const answer = await server.api(method, route, { token: admin.token, json });
    if (answer.status !== 200) throw new Error(`${method} ${route}: ${JSON.stringify(answer.body)}`);
    return answer.body;
  };
  for (const name of ['Sales "north"', 'Finance', 'Ünterwegs']) await api('POST', '/api/report_groups', { name, sort_order: 0 });
  const groups = (await api('GET', '/api/report_groups?include_empty=1')).map((g) => g.id);
  for (let i = 0; i < TEMPLATES; i++) {
    const form = new FormData();
    form.append('name', `Report ${i} — «${i % 3 === 0 ? "O'Neil" : 'monthly'}»`);
    form.append('description', i % 2 ? '' : 'Monthly figures, by region');
    form.append('group_id', String(i % 4 === 3 ? 0 : groups[i % 3]));
    form.append('file', new Blob([fs.readFileSync(book)]), 'report.xlsx');
    const uploaded = await fetch(`${server.url}/api/templates/upload`,
      { method: 'POST', headers: { Authorization: `Bearer ${admin.token}` }, body: form });
    if (uploaded.status !== 200) throw new Error(await uploaded.text());
  }
  const roles = (await api('GET', '/api/roles')).data;
  for (let i = 0; i < USERS; i++) {
    await api('POST', '/api/users', { username: `user${i}`, display_name: i % 2 ? `Zoë ${i}` : '',
      password: 'user-pw-1', role_id: roles[i % roles.length].id, is_active: i % 3 !== 0 });
  }
  return { token: admin.token };
}

const server = await startServer();
const oldFiles = BEFORE ? filesAt(BEFORE) : null;
const forms = [await proxy(server, new Map())];
if (oldFiles) forms.push(await proxy(server, oldFiles));
const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', headless: true,
  args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--disable-background-networking'] });
try {
  const filledIn = await filled(server);
  const sites = forms.map((form) => ({ server: form, token: filledIn.token }));
  console.log(`page start bench: ${ROUNDS} rounds per form, ${TEMPLATES} reports, ${USERS + 1} users, ` +
    `latency ${THROTTLING.latency} ms, 1.6 / 0.75 Mbit/s, CPU x4, ${PHONE.width} x ${PHONE.height}`);
  console.log(`  server ${process.env.TBN_BIN}${BEFORE ? `; before: the pages at ${BEFORE}` : ''}; figures: min / median / max ms`);
  const results = sites.map(() => ({}));
  for (let round = 0; round < ROUNDS; round++) {
    for (const page of PAGES) {
      // The forms take turns, and which goes first alternates from round to round.
      const order = sites.map((_, at) => at);
      if (round % 2 === 1) order.reverse();
      for (const at of order) {
        const seen = await visitTwice(sites[at], page);
        for (const [key, value] of Object.entries(seen)) {
          ((results[at][page.name] ??= {})[key] ??= []).push(value);
        }
      }
    }
  }
  const names = ['today', 'before'];
  const spread = (values) => {
    const sorted = [...values].sort((a, b) => a - b);
    return [sorted[0], sorted[Math.floor(sorted.length / 2)], sorted[sorted.length - 1]]
      .map((v) => v.toFixed(0).padStart(5)).join(' /');
  };
  for (const page of PAGES) {
    console.log(`${page.name} (${page.path}):`);
    for (const [at] of sites.entries()) {
      const r = results[at][page.name];
      console.log(`  ${names[at].padEnd(6)} cold: useful ${spread(r.coldUseful)}, first paint ${spread(r.coldPaint)}, ` +
        `auth.js asked ${spread(r.coldScript)}, /api/auth/me ${spread(r.coldMe)}`);
      console.log(`  ${names[at].padEnd(6)} warm: useful ${spread(r.warmUseful)}, first paint ${spread(r.warmPaint)}, ` +
        `auth.js asked ${spread(r.warmScript)}, /api/auth/me ${spread(r.warmMe)}`);
    }
  }
} finally {
  await browser.close();
  for (const form of forms) await form.stop();
  await server.stop();
  fs.rmSync(fixtures, { recursive: true, force: true });
}

// A cold visit in a new context (empty cache), then a warm one in the same context.
async function visitTwice(site, page) {
  const context = await browser.newContext({ viewport: PHONE, deviceScaleFactor: 3, isMobile: true, hasTouch: true });
  await context.addInitScript((token) => localStorage.setItem('tabulon_token', token), site.token);
  await context.addInitScript(WATCHER);
  try {
    const cold = await visit(context, site, page);
    const warm = await visit(context, site, page);
    return {
      coldUseful: cold.useful, coldPaint: cold.paint, coldScript: cold.script, coldMe: cold.me,
      warmUseful: warm.useful, warmPaint: warm.paint, warmScript: warm.script, warmMe: warm.me,
    };
  } finally {
    await context.close();
  }
}

async function visit(context, site, page) {
  const tab = await context.newPage();
  try {
    const cdp = await context.newCDPSession(tab);
    await cdp.send('Network.enable');
    await cdp.send('Network.emulateNetworkConditions', THROTTLING);
    await cdp.send('Emulation.setCPUThrottlingRate', { rate: 4 });
    await tab.goto(site.server.url + page.path, { waitUntil: 'commit' });
    await tab.waitForFunction(() => typeof window.benchShown === 'number', null, { timeout: 60000, polling: 50 });
    return await tab.evaluate(() => {
      const started = (pathname) => {
        const entry = performance.getEntriesByType('resource').find((e) => new URL(e.name).pathname === pathname);
        return entry ? entry.startTime : NaN;
      };
      const paint = performance.getEntriesByType('paint').find((p) => p.name === 'first-paint');
      return { useful: window.benchShown, paint: paint ? paint.startTime : NaN,
        script: started('/static/js/auth.js'), me: started('/api/auth/me') };
    });
  } finally {
    await tab.close();
  }
}

// The files that the three pages load from this repository's own sources, as they were at REF,
// by the path the server answers them under.
function filesAt(ref) {
  const show = (file) => execFileSync('git', ['-C', root, 'show', `${ref}:${file}`]);
  const list = (folder) => execFileSync('git', ['-C', root, 'ls-tree', '--name-only', `${ref}:${folder}`])
    .toString().split('\n').filter(Boolean);
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'tbn-page-start-ref-'));
  const files = new Map();
  try {
    fs.mkdirSync(path.join(folder, 'partials'));
    for (const name of list('web/en/partials')) fs.writeFileSync(path.join(folder, 'partials', name), show(`web/en/partials/${name}`));
    for (const [route, page] of [['/templates', 'templates.html'], ['/users', 'users.html'], ['/', 'index.html']]) {
      fs.writeFileSync(path.join(folder, page), show(`web/en/templates/${page}`));
      execFileSync('/usr/bin/python3', [path.join(root, 'scripts', 'join_pages.py'), path.join(folder, 'partials'),
        path.join(folder, page), path.join(folder, `joined-${page}`)]);
      files.set(route, { type: 'text/html; charset=utf-8', body: fs.readFileSync(path.join(folder, `joined-${page}`)) });
    }
    const cmake = show('CMakeLists.txt').toString();
    for (const name of ['auth', 'templates']) {
      const parts = new RegExp(`"${name}\\|([^"]+)"`).exec(cmake)[1].split(' ');
      const sources = parts.map((part) => {
        const file = path.join(folder, `${name}-${part}.js`);
        fs.writeFileSync(file, show(`web/joined/${name}/${part}.js`));
        return file;
      });
      execFileSync('/usr/bin/python3', [path.join(root, 'scripts', 'join_scripts.py'), path.join(folder, `${name}.js`), ...sources]);
      files.set(`/static/js/${name}.js`, { type: 'text/javascript', body: fs.readFileSync(path.join(folder, `${name}.js`)) });
    }
    for (const name of ['users.js', 'index.js']) files.set(`/static/js/${name}`, { type: 'text/javascript', body: show(`web/en/static/js/${name}`) });
    files.set('/static/css/style.css', { type: 'text/css', body: show('web/en/static/css/style.css') });
  } finally {
    fs.rmSync(folder, { recursive: true, force: true });
  }
  return files;
}

// An HTTP front to `server` that answers the paths of `files` itself, as the server answers its
// built-in files: a reference to a built-in file versioned by the entity tag of what is answered
// for it, gzip when asked, a versioned static file kept for a year, anything else revalidated.
async function proxy(target, files) {
  const tags = new Map();
  const tagOf = async (pathname) => {
    if (!tags.has(pathname)) {
      if (files.has(pathname)) tags.set(pathname, crypto.createHash('sha256').update(await finalBody(pathname)).digest('hex').slice(0, 32));
      else {
        const answer = await fetch(target.url + pathname);
        await answer.arrayBuffer();
        tags.set(pathname, String(answer.headers.get('etag')).replace(/^W\//, '').replace(/"/g, ''));
      }
    }
    return tags.get(pathname);
  };
  const finals = new Map();
  const finalBody = async (pathname) => {
    if (!finals.has(pathname)) {
      let text = files.get(pathname).body.toString();
      const names = [...new Set([...text.matchAll(/(?<=["'(])\/static\/[A-Za-z0-9_./-]*[A-Za-z0-9_-](?=["')])/g)].map((m) => m[0]))];
      for (const name of names) {
        const tag = await tagOf(name);
        text = text.replace(new RegExp(`(?<=["'(])${name.replace(/[.]/g, '\\.')}(?=["')])`, 'g'), `${name}?v=${tag}`);
      }
      finals.set(pathname, Buffer.from(text));
    }
    return finals.get(pathname);
  };
  const front = http.createServer(async (request, response) => {
    const url = new URL(request.url, 'http://front');
    if (files.has(url.pathname)) {
      const body = await finalBody(url.pathname);
      const headers = { 'Content-Type': files.get(url.pathname).type, Vary: 'Accept-Encoding',
        'Cache-Control': url.pathname.startsWith('/static/') && url.searchParams.has('v')
          ? 'public, max-age=31536000, immutable' : 'no-cache' };
      const packed = /\bgzip\b/.test(request.headers['accept-encoding'] || '');
      if (packed) headers['Content-Encoding'] = 'gzip';
      response.writeHead(200, headers);
      response.end(packed ? zlib.gzipSync(body, { level: 9 }) : body);
      return;
    }
    const onward = http.request(target.url + request.url, { method: request.method, headers: request.headers }, (answer) => {
      response.writeHead(answer.statusCode, answer.headers);
      answer.pipe(response);
    });
    onward.on('error', () => response.destroy());
    request.pipe(onward);
  });
  front.keepAliveTimeout = 30000;
  await new Promise((resolve) => front.listen(0, '127.0.0.1', resolve));
  return {
    url: `http://127.0.0.1:${front.address().port}`,
    stop: () => new Promise((resolve) => { front.closeAllConnections(); front.close(resolve); }),
  };
}
