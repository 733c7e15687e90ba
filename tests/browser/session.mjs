// Helpers the page tests share: a page signed in as a given user, a second (non-admin) user,
// and waiting for the browser dialogs a page raises.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';

import { openPage, storeToken } from './lib.mjs';

// A page on `route` with `token` stored, once the shell has built its navigation.
export async function signedInPage(site, route, token = site.admin.token) {
  const page = await openPage(site.browser);
  await storeToken(page, site.server, token);
  await page.goto(site.server.url + route);
  await page.waitForSelector('#navAuth');
  return page;
}

// A later registration waits for approval; the admin enables it as the user page would.
export async function addViewer(server, adminToken, username, password = 'viewer-pw-1') {
  const registered = await server.api('POST', '/api/auth/register', { json: { username, password } });
  if (registered.status !== 200) throw new Error(`register: ${JSON.stringify(registered.body)}`);
  const users = await server.api('GET', '/api/users', { token: adminToken });
  const user = (users.body.data || []).find((u) => u.username === username);
  if (!user) throw new Error(`user list: ${JSON.stringify(users.body)}`);
  const enabled = await server.api('PUT', `/api/users/${user.id}`, { token: adminToken, json: { is_active: true } });
  if (enabled.status !== 200) throw new Error(`enable: ${JSON.stringify(enabled.body)}`);
  const login = await server.api('POST', '/api/auth/login', { json: { username, password } });
  if (login.status !== 200) throw new Error(`login: ${JSON.stringify(login.body)}`);
  return { username, password, token: login.body.token };
}

// Collects the texts of alert/confirm dialogs; confirms are accepted unless told otherwise.
export function collectDialogs(page, { accept = true } = {}) {
  const texts = [];
  page.on('dialog', async (dialog) => {
    texts.push(dialog.message());
    if (dialog.type() === 'confirm' && !accept) await dialog.dismiss();
    else await dialog.accept();
  });
  return texts;
}

// Resolves with the next alert's text once it has been raised.
export async function waitForDialog(texts, count = 1, timeout = 15000) {
  const deadline = Date.now() + timeout;
  while (texts.length < count) {
    if (Date.now() > deadline) throw new Error(`no dialog after ${timeout} ms; saw ${JSON.stringify(texts)}`);
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
  return texts[count - 1];
}

// Rows of a read on the server's configuration database, as objects keyed by column.
export function dbRows(server, sql, params = []) {
  const out = execFileSync('/usr/bin/python3', ['-c',
    'import json,sqlite3,sys; c=sqlite3.connect(sys.argv[1]); c.row_factory=sqlite3.Row; '
    + 'print(json.dumps([dict(r) for r in c.execute(sys.argv[2], json.loads(sys.argv[3]))]))',
    path.join(server.dataDir, 'tabulon.db'), sql, JSON.stringify(params)]);
  return JSON.parse(out.toString());
}

// One write on the server's configuration database, for set-up the API does not offer.
export function dbRun(server, sql, params = []) {
  execFileSync('/usr/bin/python3', ['-c',
    'import json,sqlite3,sys; c=sqlite3.connect(sys.argv[1]); '
    + 'c.execute(sys.argv[2], json.loads(sys.argv[3])); c.commit()',
    path.join(server.dataDir, 'tabulon.db'), sql, JSON.stringify(params)]);
}

// A SQLite file made by Python's sqlite3: `statements` run with `c` as the open connection.
export function sqliteFile(dir, name, statements = ['c.execute("CREATE TABLE t(x)")']) {
  const file = path.join(dir, name);
  execFileSync('/usr/bin/python3', ['-c',
    ['import sqlite3,sys', 'c=sqlite3.connect(sys.argv[1])', ...statements, 'c.commit()'].join('\n'), file]);
  return file;
}

// The large report of report_fixtures.py --rows, written into `folder`: its SQLite table as a
// data source and data set, and its workbook uploaded as the template "Big book".
export async function addLargeReport(server, token, folder) {
  const api = (method, route, json) => server.api(method, route, { token, json });
  const source = await api('POST', '/api/datasources',
    { name: 'big', db_type: 'sqlite', file_path: path.join(folder, 'big.db') });
  await api('POST', '/api/datasets', { datasource_id: source.body.data.id, name: 'big', query_sql: 'SELECT * FROM big' });
  const form = new FormData();
  form.append('name', 'Big book');
  form.append('file', new Blob([fs.readFileSync(path.join(folder, 'big.xlsx'))]), 'big.xlsx');
  const uploaded = await fetch(`${server.url}/api/templates/upload`,
    { method: 'POST', headers: { Authorization: `Bearer ${token}` }, body: form });
  if (uploaded.status !== 200) throw new Error(await uploaded.text());
}

// Double-clicks `selector` and gives the requests that `matches` (a test of a request) picked
// among those the page sent, counted once the first of them has been answered and `settled`
// (waiting for what that answer changes on the page) has resolved. Requests go out in the order
// the page starts them, so one that a second click started is seen by then.
export async function doubleClickRequests(page, selector, matches, settled = async () => {}) {
  const sent = [];
  const note = (request) => { if (matches(request)) sent.push(request); };
  page.on('request', note);
  try {
    const answered = page.waitForResponse((response) => matches(response.request()));
    await page.dblclick(selector);
    await answered;
    await settled();
    await page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 0)));
  } finally {
    page.off('request', note);
  }
  return sent;
}

// Holds back the requests of `page` to `url` (a route pattern): `requested` resolves once the page
// has sent one, which reaches the server only after release().
export async function holdRequests(page, url) {
  let release;
  const held = new Promise((resolve) => { release = resolve; });
  let asked;
  const requested = new Promise((resolve) => { asked = resolve; });
  await page.route(url, async (route) => {
    asked();
    await held;
    await route.continue();
  });
  return { requested, release };
}
