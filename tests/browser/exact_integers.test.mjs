// Integers past 2^53 keep every digit in the data-set preview's table and CSV and in the alias
// preview, over SQLite and PostgreSQL, while digits inside texts, small integers, decimals and
// NULLs stay as they were.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { openSite, screenshot, unexpectedErrors } from './lib.mjs';
import { signedInPage, sqliteFile } from './session.mjs';

const PG_PORT = process.env.TBN_TEST_PG_PORT;
const NOTE = 'Zoë "1234567890123456789", l\'été';
const COLUMNS = ['id', 'big', 'near', 'low', 'ratio', 'note'];
// What the table shows, row by row; the CSV holds the same, quoted, a NULL as nothing.
const SHOWN = [
  ['1', '9223372036854775807', '9007199254740993', '-9223372036854775808', '1.5', NOTE],
  ['2', '42', '9007199254740992', '-9007199254740993', '', ''],
];
const CSV = [
  '\ufeff' + COLUMNS.map((c) => `"${c}"`).join(','),
  `"1","9223372036854775807","9007199254740993","-9223372036854775808","1.5","${NOTE.replace(/"/g, '""')}"`,
  '"2","42","9007199254740992","-9007199254740993",,',
];

// The note goes in as a JSON string, which Python reads as the same text.
const SQLITE_ROWS = 'c.executemany("INSERT INTO exact VALUES (?,?,?,?,?,?)", ['
  + `(1, 9223372036854775807, 9007199254740993, -9223372036854775808, 1.5, ${JSON.stringify(NOTE)}), `
  + '(2, 42, 9007199254740992, -9007199254740993, None, None)])';
const PG_SQL = 'SELECT * FROM (VALUES '
  + `(1, 9223372036854775807::bigint, 9007199254740993::bigint, (-9223372036854775807 - 1)::bigint, 1.5, '${NOTE.replace(/'/g, "''")}'), `
  + '(2, 42, 9007199254740992, -9007199254740993, NULL, NULL)) AS v(id, big, near, low, ratio, note) ORDER BY id';

let site;
let fixtureDir;
before(async () => {
  site = await openSite();
  fixtureDir = fs.mkdtempSync(path.join(os.tmpdir(), 'tbn-exact-integers-'));
});
after(async () => {
  await site?.close();
  if (fixtureDir) fs.rmSync(fixtureDir, { recursive: true, force: true });
});

const api = (method, route, json) => site.server.api(method, route, { token: site.admin.token, json });

function sqliteSource() {
  const file = sqliteFile(fixtureDir, 'exact.db', [
    'c.execute("CREATE TABLE exact(id INTEGER, big INTEGER, near INTEGER, low INTEGER, ratio REAL, note TEXT)")',
    SQLITE_ROWS]);
  return { source: { db_type: 'sqlite', file_path: file }, sql: 'SELECT * FROM exact ORDER BY id' };
}

function pgSource() {
  return {
    source: { db_type: 'postgresql', host: '127.0.0.1', port: Number(PG_PORT), user: 'tbn_test',
      password: 'tbn_test_pw', database: 'tbn_test' },
    sql: PG_SQL,
  };
}

const KINDS = [
  { kind: 'sqlite', make: sqliteSource },
  { kind: 'postgresql', make: pgSource, skip: !PG_PORT && 'TBN_TEST_PG_PORT is not set' },
];

const cells = (page) => page.$$eval('#previewContent table', ([table]) => ({
  head: [...table.querySelectorAll('th')].map((th) => th.textContent),
  rows: [...table.querySelectorAll('tbody tr')].map((tr) => [...tr.cells].map((td) => td.textContent)),
}));

for (const { kind, make, skip } of KINDS) {
  test(`${kind}: the previews and the CSV keep the digits of integers past 2^53`, { skip }, async () => {
    const { source, sql } = make();
    const created = await api('POST', '/api/datasources', { name: `Exact ${kind}`, ...source });
    assert.equal(created.status, 200, JSON.stringify(created.body));
    const name = `exact_${kind}`;
    const dataset = await api('POST', '/api/datasets',
      { datasource_id: created.body.data.id, name, query_sql: sql });
    assert.equal(dataset.status, 200, JSON.stringify(dataset.body));
    await api('POST', '/api/aliases', { name, expansion: `{% ${name} %}` });

    const page = await signedInPage(site, '/datasets');
    const row = page.locator('#dsTableBody tr', { hasText: name });
    await row.waitFor();
    await row.locator('button[title="Preview"]').click();
    await page.waitForSelector('#previewModal.show #previewCounts');
    assert.deepEqual(await cells(page), { head: COLUMNS, rows: SHOWN });
    await screenshot(page, `exact-integers-${kind}`);
    const [download] = await Promise.all([page.waitForEvent('download'), page.click('#exportCsvBtn')]);
    assert.deepEqual(fs.readFileSync(await download.path(), 'utf8').split('\n'), CSV);
    assert.deepEqual(unexpectedErrors(page), []);
    await page.close();

    const aliases = await signedInPage(site, '/aliases');
    const alias = aliases.locator('#aliasTableBody tr', { hasText: `&${name}&` });
    await alias.waitFor();
    await alias.locator('button[title="Preview Marker"]').click();
    await aliases.waitForSelector('#previewModal.show #previewContent table');
    assert.deepEqual(await cells(aliases), { head: COLUMNS, rows: SHOWN });
    assert.deepEqual(unexpectedErrors(aliases), []);
    await aliases.close();
  });
}
