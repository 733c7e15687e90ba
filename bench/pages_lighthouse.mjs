// Lighthouse (performance only, cold cache) of the Reports, Users and Home pages of a signed-in
// admin: for each run a Chromium gets the admin's token in its storage and an emptied HTTP cache,
// then Lighthouse runs on that Chromium without resetting its storage (a reset would sign the
// page out). Prints every run and the median of each page.
//
//   LIGHTHOUSE=/path/to/node_modules/.bin/lighthouse taskset -c 0,1 node bench/pages_lighthouse.mjs [--runs 3] [--preset mobile|desktop]
//       [--pages /templates,/users,/] [--keep FOLDER]
// Lighthouse is not one of the project's packages (it would weigh on every setup): install
// lighthouse@12.8.2 in a folder of your own and name its command in LIGHTHOUSE. TBN_BIN picks the
// server (default build-rel/tabulon when built, else build-test/tabulon); run it once with an
// older binary for the figures before a change.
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
if (!lighthouse || !fs.existsSync(lighthouse)) throw new Error('set LIGHTHOUSE to the lighthouse command');
const { startServer, registerAdmin } = await import('../tests/browser/lib.mjs');
const { chromium } = await import(path.join(root, 'web', 'node_modules', 'playwright-core', 'index.mjs'));

function option(name, fallback) {
  const at = process.argv.indexOf(name);
  return at === -1 ? fallback : process.argv[at + 1];
}
const RUNS = Number(option('--runs', '3'));
const PRESET = option('--preset', 'mobile');
const PAGES = option('--pages', '/templates,/users,/').split(',');
// A folder that keeps each run's whole report, to see what its figures come from.
const KEEP = option('--keep', null);
if (!['mobile', 'desktop'].includes(PRESET)) throw new Error(`unknown preset ${PRESET}`);

function freePort() {
  const probe = spawnSync(process.execPath, ['-e',
    'const s=require("net").createServer().listen(0,"127.0.0.1",()=>{console.log(s.address().port);s.close()})']);
  return Number(String(probe.stdout).trim());
}

async function oneRun(server, token, page) {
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
    const tab = await context.newPage();
    await tab.goto(`${server.url}/login`);
    await tab.evaluate((t) => localStorage.setItem('tabulon_token', t), token);
    await (await context.newCDPSession(tab)).send('Network.clearBrowserCache');
    await tab.close();
    await browser.close();
    // The mobile preset is Lighthouse's default configuration.
    const preset = PRESET === 'desktop' ? ['--preset=desktop'] : [];
    const ran = spawnSync(lighthouse, [`${server.url}${page}`, ...preset,
      '--only-categories=performance', `--port=${port}`, '--disable-storage-reset', '--output=json',
      `--output-path=${report}`, '--quiet'], { stdio: 'inherit', timeout: 240000 });
    if (ran.status !== 0) throw new Error(`lighthouse ended with ${ran.status}`);
    if (KEEP) {
      fs.mkdirSync(KEEP, { recursive: true });
      fs.copyFileSync(report, path.join(KEEP, `${page.replace(/\W/g, '_') || 'home'}-${Date.now()}.json`));
    }
    const { audits, categories, finalDisplayedUrl } = JSON.parse(fs.readFileSync(report, 'utf8'));
    if (new URL(finalDisplayedUrl).pathname !== page) throw new Error(`landed on ${finalDisplayedUrl}`);
    return {
      score: Math.round(categories.performance.score * 100),
      lcp: audits['largest-contentful-paint'].numericValue,
      fcp: audits['first-contentful-paint'].numericValue,
      tbt: audits['total-blocking-time'].numericValue,
      bytes: audits['total-byte-weight'].numericValue,
    };
  } finally {
    // Chromium still writes its profile until it has exited, and its helpers a moment after.
    if (chrome.exitCode === null && chrome.signalCode === null) {
      const exited = new Promise((resolve) => chrome.once('exit', resolve));
      chrome.kill();
      await exited;
    }
    fs.rmSync(profile, { recursive: true, force: true, maxRetries: 10 });
  }
}

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}

function line(r) {
  return `score ${r.score}, LCP ${(r.lcp / 1000).toFixed(2)} s, FCP ${(r.fcp / 1000).toFixed(2)} s, `
    + `TBT ${r.tbt.toFixed(0)} ms, ${(r.bytes / 1024).toFixed(0)} KiB`;
}

const server = await startServer();
try {
  const admin = await registerAdmin(server);
  console.log(`pages under Lighthouse (${PRESET}, cold), ${RUNS} runs each, server ${process.env.TBN_BIN}`);
  for (const page of PAGES) {
    const runs = [];
    for (let run = 0; run < RUNS; run += 1) {
      runs.push(await oneRun(server, admin.token, page));
      console.log(`  ${page}: ${line(runs[runs.length - 1])}`);
    }
    const mid = Object.fromEntries(Object.keys(runs[0]).map((k) => [k, median(runs.map((r) => r[k]))]));
    console.log(`  ${page} median: ${line(mid)}`);
  }
} finally {
  await server.stop();
}
