// A preview of every row of a long data set: the table holds only the rows near its box's view,
// scrolling reaches any row at its true place, and Export CSV writes every row exactly.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { PHONE, axeFindings, openSite, screenshot, unexpectedErrors } from './lib.mjs';
import { signedInPage, sqliteFile } from './session.mjs';

const ROWS = 20000;
const CITIES = ['Zürich', 'São Paulo', 'O\'Brien "Ltd"', ''];
// Beyond 2^53, so a reading through doubles would change the digits.
const BIG = 9007199254740993n;

// One row as the fixture writes it; the last one stands out.
function expected(i) {
  const last = i === ROWS;
  return {
    id: String(i),
    city: last ? 'Ünïcode, "last"' : CITIES[i % 4],
    note: last ? 'the end' : (i % 5 === 0 ? null : `note ${i}`),
    big: String(BIG + BigInt(i)),
  };
}
const shown = (row) => [row.id, row.city, row.note ?? '', row.big];
const quoted = (value) => (value === null ? '' : `"${value.replace(/"/g, '""')}"`);

let site;
let fixtureDir;
let dataset;
before(async () => {
  site = await openSite();
  fixtureDir = fs.mkdtempSync(path.join(os.tmpdir(), 'tbn-preview-window-'));
  const file = sqliteFile(fixtureDir, 'long.db', [
    'c.execute("CREATE TABLE t(id INTEGER, city TEXT, note TEXT, big INTEGER)")',
    `cities = ${JSON.stringify(CITIES)}`,
    `c.executemany("INSERT INTO t VALUES (?,?,?,?)", [(i, cities[i % 4], None if i % 5 == 0 else "note %d" % i, `
      + `${BIG} + i) for i in range(1, ${ROWS})])`,
    `c.execute("INSERT INTO t VALUES (?,?,?,?)", (${ROWS}, 'Ünïcode, "last"', "the end", ${BIG + BigInt(ROWS)}))`]);
  const api = (method, route, json) => site.server.api(method, route, { token: site.admin.token, json });
  const source = (await api('POST', '/api/datasources', { name: 'Long DB', db_type: 'sqlite', file_path: file })).body.data;
  dataset = (await api('POST', '/api/datasets',
    { datasource_id: source.id, name: 'Every row', query_sql: 'SELECT id, city, note, big FROM t ORDER BY id' })).body.data;
  await api('PUT', '/api/settings/preview_max_rows', { value: '0' });
});
after(async () => {
  await site?.close();
  if (fixtureDir) fs.rmSync(fixtureDir, { recursive: true, force: true });
});

// The drawn data rows: their place in the whole table and their cells' texts.
const drawnRows = (page) => page.$$eval('#previewContent tbody tr:not(.table-spacer)', (rows) => rows.map((tr) => ({
  at: Number(tr.getAttribute('aria-rowindex')), cells: [...tr.cells].map((td) => td.textContent) })));

// Scrolls the preview's box to `share` of its height and waits for the data row drawn at the
// box's middle (or its last line, at the end); answers that row's place.
async function scrollTo(page, share) {
  await page.$eval('#previewContent [role=region]', (box, s) => {
    box.scrollTop = (box.scrollHeight - box.clientHeight) * s;
  }, share);
  const found = await page.waitForFunction((s) => {
    const box = document.querySelector('#previewContent [role=region]');
    const r = box.getBoundingClientRect();
    const y = s === 1 ? r.bottom - 12 : r.top + r.height / 2;
    const row = document.elementFromPoint(r.left + 20, y)?.closest('tr[aria-rowindex]');
    return row && row.closest('tbody') ? Number(row.getAttribute('aria-rowindex')) : null;
  }, share);
  return found.jsonValue();
}

test('a preview of every row draws few, scrolls to any row at its place and exports all of them', async () => {
  for (const size of [{ width: 1280, height: 800 }, PHONE]) {
    const page = await signedInPage(site, '/datasets');
    await page.setViewportSize(size);
    const button = page.locator('#dsTableBody tr', { hasText: 'Every row' }).locator('button[title="Preview"]');
    await Promise.all([page.waitForResponse(`**/api/datasets/${dataset.id}/preview`), button.click()]);
    await page.waitForSelector('#previewModal.show #previewContent tbody tr');
    assert.equal(await page.textContent('#previewCounts'), `(total ${ROWS} rows) | Type: multi_row`);
    let drawn = await drawnRows(page);
    assert.ok(drawn.length < 400, `${drawn.length} rows drawn`);
    assert.deepEqual(drawn.slice(0, 5).map((row) => row.cells), [1, 2, 3, 4, 5].map((i) => shown(expected(i))));
    assert.deepEqual(await page.$$eval('#previewContent table', ([t]) => ({
      count: t.getAttribute('aria-rowcount'), head: t.tHead.rows[0].getAttribute('aria-rowindex'),
      names: [...t.tHead.rows[0].cells].map((th) => th.textContent) })),
    { count: String(ROWS + 1), head: '1', names: ['id', 'city', 'note', 'big'] });
    assert.deepEqual(drawn.slice(0, 5).map((row) => row.at), [2, 3, 4, 5, 6]);

    const middle = await scrollTo(page, 0.5);
    assert.ok(Math.abs(middle - ROWS / 2) < ROWS / 20, `row ${middle} is at the middle of the scroll bar`);
    assert.equal(await scrollTo(page, 1), ROWS + 1, 'the box\'s end shows the last row');
    drawn = await drawnRows(page);
    assert.deepEqual(drawn.at(-1), { at: ROWS + 1, cells: shown(expected(ROWS)) });
    assert.ok(drawn.length < 400, `${drawn.length} rows drawn at the end`);
    // Every drawn row sits where its place says, without gaps.
    drawn.forEach((row, k) => assert.deepEqual(row, { at: drawn[0].at + k, cells: shown(expected(drawn[0].at + k - 1)) }));
    await screenshot(page, `preview-window-end-${size.width}`);

    if (size !== PHONE) {
      assert.deepEqual(await axeFindings(page, { scope: '#previewModal' }), []);
      const [download] = await Promise.all([page.waitForEvent('download'), page.click('#exportCsvBtn')]);
      const lines = fs.readFileSync(await download.path(), 'utf8').split('\n');
      assert.equal(lines.length, ROWS + 1);
      assert.equal(lines[0], '\ufeff"id","city","note","big"');
      const wrong = [];
      for (let i = 1; i <= ROWS && wrong.length < 3; i++) {
        const row = expected(i);
        const line = [row.id, row.city, row.note, row.big].map(quoted).join(',');
        if (lines[i] !== line) wrong.push(`${lines[i]} instead of ${line}`);
      }
      assert.deepEqual(wrong, []);
    }
    assert.deepEqual(unexpectedErrors(page), []);
    await page.close();
  }
});
