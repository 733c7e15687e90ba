// Lighthouse (desktop preset, performance, cold cache) of the Reports page of a signed-in admin:
// a Chromium gets the admin's token in its storage and an emptied HTTP cache, then Lighthouse runs
// on that Chromium without resetting its storage (a reset would sign the page out).
//
//   LIGHTHOUSE=/path/to/node_modules/.bin/lighthouse node bench/reports_lighthouse.mjs [--runs 3]
// Lighthouse is not one of the project's packages: install lighthouse@12 in a folder of your own.
// TBN_BIN picks the server (default build-rel/tabulon when built, else build-test/tabulon); run
// it once with an older binary for the figures before a change.
import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
if (!process.env.TBN_BIN) {
  const release = path.join(root, 'build-rel', 'tabulon');
  process.env.TBN_BIN = fs.existsSync(release) ? release : path.join(root, 'build-test', 'tabulon');
}
const lighthouse = process.env.LIGHTHOUSE;
if (!lighthouse) throw new Error('set LIGHTHOUSE to the lighthouse command');
const { startServer, registerAdmin } = await import('../tests/browser/lib.mjs');
const { chromium } = await import(path.join(root, 'web', 'node_modules', 'playwright-core', 'index.mjs'));
const at = process.argv.indexOf('--runs');
const RUNS = at === -1 ? 3 : Number(process.argv[at + 1]);

function freePort() {
  const probe = spawnSync(process.execPath, ['-e',
    'const s=require("net").createServer().listen(0,"127.0.0.1",()=>{console.log(s.address().port);s.close()})']);
  return Number(String(probe.stdout).trim());
}

async function oneRun(server, token) {
  const port = freePort();
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'tbn-lighthouse-'));
  const chrome = spawn('/usr/bin/chromium', ['--headless=new', '--no-sandbox', '--disable-gpu',
    `--remote-debugging-port=${port}`, `--user-data-dir=${profile}`, 'about:blank'], { stdio: 'ignore' });
  const report = path.join(profile, 'report.json');
  try {
    let browser;
    for (let tries = 0; !browser; tries += 1) {
      try {
        browser = await chromium.connectOverCDP(`http://127.0.0.1:${port}`);
      } catch (error) {
        if (tries > 50) throw error;
        await new Promise((resolve) => setTimeout(resolve, 100));
      }
    }
    const context = browser.contexts()[0];
    const page = await context.newPage();
    await page.goto(`${server.url}/login`);
    await page.evaluate((t) => localStorage.setItem('tabulon_token', t), token);
    await (await context.newCDPSession(page)).send('Network.clearBrowserCache');
    await page.close();
    await browser.close();
    const ran = spawnSync(lighthouse, [`${server.url}/templates`, '--preset=desktop',
      '--only-categories=performance', `--port=${port}`, '--disable-storage-reset', '--output=json',
      `--output-path=${report}`, '--quiet'], { stdio: 'inherit', timeout: 240000 });
    if (ran.status !== 0) throw new Error(`lighthouse ended with ${ran.status}`);
    const { audits, categories, finalDisplayedUrl } = JSON.parse(fs.readFileSync(report, 'utf8'));
    if (!finalDisplayedUrl.endsWith('/templates')) throw new Error(`landed on ${finalDisplayedUrl}`);
    return {
      score: Math.round(categories.performance.score * 100),
      lcp: audits['largest-contentful-paint'].numericValue,
      fcp: audits['first-contentful-paint'].numericValue,
      tbt: audits['total-blocking-time'].numericValue,
      bytes: audits['total-byte-weight'].numericValue,
    };
  } finally {
    chrome.kill();
    fs.rmSync(profile, { recursive: true, force: true });
  }
}

const server = await startServer();
try {
  const admin = await registerAdmin(server);
  console.log(`reports page under Lighthouse (desktop, cold), ${RUNS} runs, server ${process.env.TBN_BIN}`);
  for (let run = 0; run < RUNS; run += 1) {
    const r = await oneRun(server, admin.token);
    console.log(`  score ${r.score}, LCP ${(r.lcp / 1000).toFixed(2)} s, FCP ${(r.fcp / 1000).toFixed(2)} s, `
      + `TBT ${r.tbt.toFixed(0)} ms, ${(r.bytes / 1024).toFixed(0)} KiB`);
  }
} finally {
  await server.stop();
}
