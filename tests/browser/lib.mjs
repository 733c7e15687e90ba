// Browser-test harness: a built server on a free loopback port with a fresh data directory,
// Debian's Chromium driven through playwright-core, an admin signed up through the API, console
// errors collected per page and screenshots saved under build-test/screenshots/.
import { spawn } from 'node:child_process';
import { createRequire } from 'node:module';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
export const ROOT = path.resolve(here, '..', '..');
const require = createRequire(path.join(ROOT, 'web', 'package.json'));
const { chromium } = require('playwright-core');

export const BIN = process.env.TBN_BIN || path.join(ROOT, 'build-test', 'tabulon');
export const SCREENSHOTS = process.env.TBN_SCREENSHOTS ||
  path.join(path.dirname(BIN), 'screenshots');

// Failures the server causes on purpose: it has no site icon.
export const EXPECTED_ERRORS = [/favicon\.ico/];

const CHROMIUM_ARGS = [
  '--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
  '--disable-background-networking', '--disable-component-update', '--disable-sync',
];

function freePort() {
  return new Promise((resolve, reject) => {
    const probe = net.createServer();
    probe.once('error', reject);
    probe.listen(0, '127.0.0.1', () => {
      const { port } = probe.address();
      probe.close(() => resolve(port));
    });
  });
}

// Starts the server with only the TBN_ variables given in `env` (plus the data directory and a
// test secret key), and waits until it says it has started.
// Node's fetch keeps connections open and retries no POST: one sent on a kept connection just as
// the server ends it for idleness fails before the server has read it, so it is sent once more,
// as browsers do.
const CLOSED_SOCKET = new Set(['UND_ERR_SOCKET', 'ECONNRESET', 'EPIPE']);
export async function fetchReusing(url, init) {
  try {
    return await fetch(url, init);
  } catch (error) {
    if (!CLOSED_SOCKET.has(error?.cause?.code)) throw error;
    return fetch(url, init);
  }
}

export async function startServer({ env = {} } = {}) {
  const dataDir = fs.mkdtempSync(path.join(os.tmpdir(), 'tbn-browser-'));
  const port = await freePort();
  const childEnv = Object.fromEntries(
    Object.entries(process.env).filter(([name]) => !name.startsWith('TBN_')));
  Object.assign(childEnv, { TBN_DATA_DIR: dataDir, TBN_SECRET_KEY: 'browser-test-secret-key' }, env);
  const child = spawn(BIN, ['--host', '127.0.0.1', '--port', String(port)],
    { env: childEnv, stdio: ['ignore', 'pipe', 'pipe'] });
  let stdout = '';
  let stderr = '';
  child.stdout.on('data', (chunk) => { stdout += chunk; });
  child.stderr.on('data', (chunk) => { stderr += chunk; });
  await new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`server did not start: ${stderr}`)), 30000);
    const check = () => {
      if (stdout.includes('Server started')) { clearTimeout(timer); resolve(); }
    };
    child.stdout.on('data', check);
    child.once('exit', (code) => {
      clearTimeout(timer);
      reject(new Error(`server exited ${code}: ${stderr}`));
    });
  });
  const url = `http://127.0.0.1:${port}`;
  return {
    url, port, dataDir,
    stderr: () => stderr,
    async api(method, route, { token, json } = {}) {
      const headers = {};
      if (token) headers.Authorization = `Bearer ${token}`;
      if (json !== undefined) headers['Content-Type'] = 'application/json';
      const answer = await fetchReusing(url + route,
        { method, headers, body: json === undefined ? undefined : JSON.stringify(json) });
      const text = await answer.text();
      let body = null;
      try { body = JSON.parse(text); } catch { body = text; }
      return { status: answer.status, body, headers: answer.headers };
    },
    async stop() {
      if (child.exitCode === null) {
        const exited = new Promise((resolve) => child.once('exit', resolve));
        child.kill('SIGINT');
        const timer = setTimeout(() => child.kill('SIGKILL'), 10000);
        await exited;
        clearTimeout(timer);
      }
      fs.rmSync(dataDir, { recursive: true, force: true });
    },
  };
}

// The first account registered becomes the superuser; answers its name, password and token.
export async function registerAdmin(server, username = 'admin', password = 'admin-pw-1') {
  const registered = await server.api('POST', '/api/auth/register', { json: { username, password } });
  if (registered.status !== 200) throw new Error(`register: ${JSON.stringify(registered.body)}`);
  const login = await server.api('POST', '/api/auth/login', { json: { username, password } });
  if (login.status !== 200) throw new Error(`login: ${JSON.stringify(login.body)}`);
  return { username, password, token: login.body.token };
}

// A Chromium of its own with a fresh profile folder, removed again by close().
export async function launchBrowser() {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'tbn-chromium-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: CHROMIUM_ARGS,
    viewport: { width: 1280, height: 800 },
  });
  return {
    context,
    async close() {
      await context.close();
      fs.rmSync(profile, { recursive: true, force: true });
    },
  };
}

// A new page whose console errors, uncaught exceptions and failed loads land in page.errors.
export async function openPage(browser) {
  const page = await browser.context.newPage();
  page.errors = [];
  page.on('console', (message) => {
    if (message.type() === 'error') {
      page.errors.push(`${message.text()} ${message.location().url || ''}`.trim());
    }
  });
  page.on('pageerror', (error) => page.errors.push(`uncaught: ${error.message}`));
  // The viewer stops reading a run's answer once it holds the first screen, and the browser calls
  // that request aborted: it goes to page.leftBehind, not to the errors, where the server's answer
  // had begun well. Any other way a run request ends early stays an error.
  page.leftBehind = [];
  const answered = new WeakSet();
  page.on('requestfailed', (request) => {
    const cut = answered.has(request) && request.method() === 'POST' &&
      new URL(request.url()).pathname === '/api/reports/run' && request.failure()?.errorText === 'net::ERR_ABORTED';
    (cut ? page.leftBehind : page.errors).push(`failed: ${request.url()}`);
  });
  page.on('response', (response) => {
    if (response.ok()) answered.add(response.request());
    if (response.status() >= 400) page.errors.push(`${response.status()}: ${response.url()}`);
  });
  return page;
}

// The errors of a page that none of the expected patterns explains.
export function unexpectedErrors(page, expected = EXPECTED_ERRORS) {
  return page.errors.filter((text) => !expected.some((pattern) => pattern.test(text)));
}

// Stores the token as the sign-in page would, on the server's origin.
export async function storeToken(page, server, token) {
  await page.goto(`${server.url}/privacy`);
  await page.evaluate((value) => localStorage.setItem('tabulon_token', value), token);
}

export async function screenshot(page, name) {
  fs.mkdirSync(SCREENSHOTS, { recursive: true });
  const file = path.join(SCREENSHOTS, `${name}.png`);
  await page.screenshot({ path: file, fullPage: true });
  return file;
}

// Runs `action` and resolves once the dialog `dialogId` has sent the Bootstrap event `name`. The
// listener is in place before the action starts: a key pressed through the driver can reach the
// page before a script sent just ahead of it has run, and a dialog without a fade sends its events
// during the key's own handling.
async function dialogEventAfter(page, dialogId, name, action) {
  const seen = await page.evaluateHandle(({ id, event }) => ({
    done: new Promise((resolve) => {
      document.getElementById(id).addEventListener(event, () => resolve(), { once: true });
    }),
  }), { id: dialogId, event: name });
  await action();
  await seen.evaluate((waiting) => waiting.done);
  await seen.dispose();
}

// Runs `action` and resolves once the dialog `dialogId` has finished opening. A dialog's fields
// are filled only then: Bootstrap moves the focus into the dialog as its fade-in ends, which takes
// it from a field being filled during the fade.
export function dialogOpenedBy(page, dialogId, action) {
  return dialogEventAfter(page, dialogId, 'shown.bs.modal', action);
}

// Runs `action` and resolves once the dialog `dialogId` has finished closing.
export function dialogClosedBy(page, dialogId, action) {
  return dialogEventAfter(page, dialogId, 'hidden.bs.modal', action);
}

// One server, its admin and one browser for a test file: call in before(), close in after().
export async function openSite(options = {}) {
  const server = await startServer(options);
  try {
    const admin = await registerAdmin(server);
    const browser = await launchBrowser();
    return {
      server, admin, browser,
      async close() {
        await browser.close();
        await server.stop();
      },
    };
  } catch (error) {
    await server.stop();
    throw error;
  }
}

// The phone-sized window the layout is checked at.
export const PHONE = { width: 390, height: 844 };

const AXE = path.join(ROOT, 'web', 'node_modules', 'axe-core', 'axe.min.js');
const WCAG21_AA = ['wcag2a', 'wcag2aa', 'wcag21a', 'wcag21aa'];

// Loads axe-core into every document the page opens from now on: added once instead of after
// each load, it costs a fraction of the time.
export async function preloadAxe(page) {
  await page.addInitScript({ path: AXE });
}

// axe-core's findings on the page or inside `scope`, one line each: by default the serious and
// critical ones of WCAG 2.1 A and AA; with `rules`, every finding of those rules alone.
export async function axeFindings(page, { scope = 'html', rules } = {}) {
  if (!(await page.evaluate(() => typeof window.axe === 'object'))) await page.addScriptTag({ path: AXE });
  const runOnly = rules ? { type: 'rule', values: rules } : { type: 'tag', values: WCAG21_AA };
  const violations = await page.evaluate(async (options) => {
    const result = await window.axe.run(options.scope, { runOnly: options.runOnly, resultTypes: ['violations'] });
    return result.violations.map((v) => ({ id: v.id, impact: v.impact, targets: v.nodes.map((n) => n.target.join(' ')) }));
  }, { scope, runOnly });
  return violations.filter((v) => rules || v.impact === 'serious' || v.impact === 'critical')
    .map((v) => `${v.id} (${v.impact}): ${v.targets.slice(0, 6).join(', ')}`);
}

// Whether a finger could press the element where it is now: its whole box inside the window and
// nothing drawn over its centre.
export async function pressableInPlace(locator) {
  return locator.evaluate((node) => {
    const box = node.getBoundingClientRect();
    const width = document.documentElement.clientWidth;
    const height = document.documentElement.clientHeight;
    if (box.width === 0 || box.left < 0 || box.top < 0 || box.right > width || box.bottom > height) return false;
    const hit = document.elementFromPoint(box.left + box.width / 2, box.top + box.height / 2);
    return hit !== null && (hit === node || node.contains(hit));
  });
}

// Runs the demo report "06 All Features Demo" from the Reports page for the year 2024 and
// resolves once the viewer has drawn its sheet.
export async function openDemoViewer(page) {
  await page.click('#tplTableBody a.tpl-name-link:text-is("06 All Features Demo")');
  await page.waitForSelector('#runModal.show');
  await page.fill('#paramArea input', '2024');
  await dialogOpenedBy(page, 'viewerModal', () => page.click('#btnRun'));
  await page.waitForSelector('#viewerBody table.viewer-excel');
}
