// A 10000-row report in the viewer: only rows near the visible part are drawn, the scroll bar
// covers the whole sheet, and scrolling to the end draws the last rows with the texts and the
// row shading the whole table would have. The page takes the run's answer only as far as its
// first screen and leaves the rest unsent.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, before, test } from 'node:test';

import { openSite, screenshot, unexpectedErrors } from './lib.mjs';
import { addLargeReport, dbRows, signedInPage } from './session.mjs';
import { workerRequestBytes } from './worker_network.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const ROWS = 10000;
const COLS = 10;

let site;
let fixtures;
before(async () => {
  // Made before the server starts: the synchronous child blocks this process for seconds, long
  // enough for the server to close an idle connection that the client would then reuse.
  fixtures = fs.mkdtempSync(path.join(os.tmpdir(), 'tbn-reports-large-'));
  execFileSync('/usr/bin/python3', [path.join(here, 'report_fixtures.py'), fixtures,
    '--rows', String(ROWS), '--cols', String(COLS)]);
  site = await openSite();
  await addLargeReport(site.server, site.admin.token, fixtures);
});
after(async () => {
  await site?.close();
  if (fixtures) fs.rmSync(fixtures, { recursive: true, force: true });
});

// The texts the fixture's data row `r` (from 0) holds.
function rowTexts(r) {
  return Array.from({ length: COLS }, (_, c) => (c % 2 ? `r${r}c${c}` : String(r * COLS + c)));
}

// The drawn rows' texts, whether each is shaded as an even row, and what lies in the middle of
// the visible part of the viewer (a drawn cell, not a blank spacer).
function drawn(page) {
  return page.evaluate(() => {
    const body = document.getElementById('viewerBody');
    const rows = [...body.querySelectorAll('table.viewer-excel tbody tr')].map((tr) => ({
      texts: [...tr.children].map((c) => c.textContent),
      shaded: getComputedStyle(tr).backgroundColor === 'rgb(250, 251, 252)',
    }));
    const box = body.getBoundingClientRect();
    const middle = document.elementFromPoint(box.left + box.width / 2, box.top + box.height / 2);
    return { rows, middle: middle && middle.tagName, text: middle && middle.textContent };
  });
}

function scrollTo(page, fraction) {
  return page.evaluate((f) => {
    const body = document.getElementById('viewerBody');
    body.scrollTop = f * (body.scrollHeight - body.clientHeight);
  }, fraction);
}

test('a 10000-row report draws its first screen, then its last rows once scrolled to the end', async () => {
  const page = await signedInPage(site, '/templates');
  await page.click('#tplTableBody a.tpl-name-link:text-is("Big book")');
  await page.waitForFunction(() => document.getElementById('viewerInfo').textContent.includes(' | Sheet: '), null,
    { timeout: 60000 });
  assert.equal(await page.textContent('#viewerInfo'), `${ROWS + 1} rows × ${COLS} cols | Sheet: Big`);

  const top = await drawn(page);
  assert.deepEqual(top.rows[0].texts, rowTexts(0).map((_, c) => `Column ${c + 1}`));
  assert.deepEqual(top.rows.slice(1, 4).map((r) => r.texts), [rowTexts(0), rowTexts(1), rowTexts(2)]);
  assert.ok(top.rows.length > 20 && top.rows.length < 500, `${top.rows.length} rows drawn at first`);
  await screenshot(page, 'reports-large-top');

  // The end of the sheet: the last row once the whole workbook is read.
  await scrollTo(page, 1);
  await page.waitForFunction((last) => {
    const rows = document.querySelectorAll('#viewerBody table.viewer-excel tbody tr');
    return rows[rows.length - 1].firstElementChild.textContent === last;
  }, rowTexts(ROWS - 1)[0], { timeout: 60000 });
  await scrollTo(page, 1);
  const end = await drawn(page);
  const tail = end.rows.slice(-5);
  assert.deepEqual(tail.map((r) => r.texts), [5, 4, 3, 2, 1].map((k) => rowTexts(ROWS - k)));
  // Data row r is table row r + 2 counted from 1 (the header is row 1): the even ones are shaded.
  assert.deepEqual(tail.map((r) => r.shaded), [5, 4, 3, 2, 1].map((k) => (ROWS - k) % 2 === 0));
  assert.deepEqual(end.rows[0].texts, top.rows[0].texts, 'the header row stays drawn');
  assert.ok(end.rows.length < 500, `${end.rows.length} rows drawn at the end`);
  const lastShown = await page.evaluate(() => {
    const body = document.getElementById('viewerBody');
    const rows = body.querySelectorAll('table.viewer-excel tbody tr');
    const box = rows[rows.length - 1].getBoundingClientRect();
    const view = body.getBoundingClientRect();
    return box.top >= view.top && box.bottom <= view.bottom + 1;
  });
  assert.ok(lastShown, 'the last row is in view at the end of the scroll');
  await screenshot(page, 'reports-large-end');

  // Half-way the visible part holds the rows that belong there, with no blank gap.
  await scrollTo(page, 0.5);
  await page.waitForFunction(() => {
    const body = document.getElementById('viewerBody');
    const box = body.getBoundingClientRect();
    const middle = document.elementFromPoint(box.left + box.width / 2, box.top + box.height / 2);
    return middle && middle.tagName === 'TD';
  });
  const half = await drawn(page);
  const middleRow = half.rows.slice(1).find((x) => x.texts.includes(half.text));
  assert.ok(middleRow, `the middle cell ${half.text} is in a drawn row`);
  const r = Number(middleRow.texts[0]) / COLS;
  assert.ok(r > ROWS * 0.4 && r < ROWS * 0.6, `row ${r} is in the middle`);
  const data = half.rows.slice(1);
  const first = Number(data[0].texts[0]) / COLS;
  assert.deepEqual(data.map((x) => x.texts), data.map((_, k) => rowTexts(first + k)), 'the drawn rows follow each other');
  assert.deepEqual(unexpectedErrors(page), []);
  await page.close();
});

// The bytes of the run's answer as they come over the wire (gzip, as the browser asks for it),
// read whole once by the test itself.
function wholeAnswerBytes(templateId) {
  const body = JSON.stringify({ template_id: templateId, param_values: {} });
  return new Promise((resolve, reject) => {
    const asked = http.request(`${site.server.url}/api/reports/run`, {
      method: 'POST',
      headers: { Authorization: `Bearer ${site.admin.token}`, 'Content-Type': 'application/json',
        'Accept-Encoding': 'gzip, deflate, br', 'Content-Length': Buffer.byteLength(body) },
    }, (answer) => {
      let size = 0;
      answer.on('data', (chunk) => { size += chunk.length; });
      answer.on('end', () => resolve({ status: answer.statusCode, coding: answer.headers['content-encoding'], size }));
      answer.on('error', reject);
    });
    asked.on('error', reject);
    asked.end(body);
  });
}

test('the page takes the run answer only as far as its first screen and the workbook draws the rest', async () => {
  const listed = await site.server.api('GET', '/api/templates', { token: site.admin.token });
  const templateId = listed.body.data.find((t) => t.name === 'Big book').id;
  const whole = await wholeAnswerBytes(templateId);
  assert.equal(whole.status, 200);
  assert.equal(whole.coding, 'gzip');
  const logged = site.server.stderr().length;

  const page = await signedInPage(site, '/templates');
  const run = await workerRequestBytes(page, '/api/reports/run');
  const ended = new Promise((resolve) => {
    const look = (request) => { if (new URL(request.url()).pathname === '/api/reports/run') resolve(request); };
    page.on('requestfinished', look);
    page.on('requestfailed', look);
  });
  await page.click('#tplTableBody a.tpl-name-link:text-is("Big book")');
  await page.waitForFunction(() => document.querySelectorAll('#viewerBody table.viewer-excel tbody tr').length > 20);
  await ended;
  await run.done;
  assert.ok(run.bytes > 0 && run.bytes < whole.size / 2,
    `the page received ${run.bytes} bytes of the run's answer, whole ${whole.size}`);
  assert.equal(run.ended, 'failed');
  assert.equal(run.failure, 'net::ERR_ABORTED');
  assert.deepEqual(page.leftBehind, [`failed: ${site.server.url}/api/reports/run`]);
  const top = await drawn(page);
  assert.deepEqual(top.rows.slice(1, 3).map((r) => r.texts), [rowTexts(0), rowTexts(1)]);

  await scrollTo(page, 1);
  await page.waitForFunction((last) => {
    const rows = document.querySelectorAll('#viewerBody table.viewer-excel tbody tr');
    return rows[rows.length - 1].firstElementChild.textContent === last;
  }, rowTexts(ROWS - 1)[0], { timeout: 60000 });
  const end = await drawn(page);
  assert.deepEqual(end.rows.at(-1).texts, rowTexts(ROWS - 1));
  assert.deepEqual(unexpectedErrors(page), []);
  await page.close();

  // The server took the closed answer calmly: it goes on answering, it logged no error, and the
  // run stands as a success.
  const again = await site.server.api('GET', '/api/templates', { token: site.admin.token });
  assert.equal(again.status, 200);
  const log = site.server.stderr().slice(logged);
  assert.doesNotMatch(log, /\[(error|critical)\]/i, log);
  const runs = dbRows(site.server, 'SELECT status FROM report_run_logs WHERE template_id = ? ORDER BY id', [templateId]);
  assert.ok(runs.length >= 2, JSON.stringify(runs));
  assert.deepEqual(runs.slice(-2).map((r) => r.status), ['success', 'success']);
});
