// A report run past its time-out, started from the Reports page: the browser sends the run once
// for each click, on a connection the page has used before, and the run log holds one failure
// per click, with the page showing the time-out text.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { openSite, screenshot, unexpectedErrors } from './lib.mjs';
import { collectDialogs, dbRows, signedInPage, waitForDialog } from './session.mjs';

// Never ends on its own; the time-out stops it.
const ENDLESS = 'WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) SELECT count(*) AS n FROM c, items';
const TIMED_OUT = 'Report run timeout (exceeded 1 seconds). Increase the run timeout in Settings or optimize the SQL.';

let site;
let fixtures;
before(async () => {
  site = await openSite();
  fixtures = fs.mkdtempSync(path.join(os.tmpdir(), 'tbn-run-time-out-'));
  const file = path.join(fixtures, 'endless.db');
  execFileSync('/usr/bin/python3', ['-c',
    'import sqlite3, sys; c = sqlite3.connect(sys.argv[1]); '
    + 'c.execute("CREATE TABLE items(id INTEGER, name TEXT)"); '
    + 'c.executemany("INSERT INTO items VALUES (?, ?)", [(1, "Zoë"), (2, None)]); c.commit()', file]);
  const source = await api('POST', '/api/datasources', { name: 'Endless', db_type: 'sqlite', file_path: file });
  assert.equal(source.status, 200, JSON.stringify(source.body));
  const dataset = await api('POST', '/api/datasets',
    { datasource_id: source.body.data.id, name: 'endless_rows', query_sql: ENDLESS });
  assert.equal(dataset.status, 200, JSON.stringify(dataset.body));
  const form = new FormData();
  form.append('name', 'Endless report');
  form.append('file', new Blob(['Rows: {% endless_rows %}\n']), 'endless.txt');
  const uploaded = await fetch(`${site.server.url}/api/templates/upload`,
    { method: 'POST', headers: { Authorization: `Bearer ${site.admin.token}` }, body: form });
  assert.equal(uploaded.status, 200, await uploaded.text());
  // The shortest wait the server knows, 1 s, where the Settings page offers 10 s at least.
  execFileSync('/usr/bin/python3', ['-c',
    'import sqlite3, sys; c = sqlite3.connect(sys.argv[1]); c.execute("INSERT INTO settings(key, value) '
    + 'VALUES (\'run_timeout\', \'0\') ON CONFLICT(key) DO UPDATE SET value = excluded.value"); c.commit()',
    path.join(site.server.dataDir, 'tabulon.db')]);
});
after(async () => {
  await site?.close();
  if (fixtures) fs.rmSync(fixtures, { recursive: true, force: true });
});

function api(method, route, json) {
  return site.server.api(method, route, { token: site.admin.token, json });
}

function failedRuns() {
  return dbRows(site.server, "SELECT status, error_message FROM report_run_logs WHERE template_name = 'Endless report' ORDER BY id");
}

test('each click on a run past its time-out is sent and logged once, and the page says why', async () => {
  const page = await signedInPage(site, '/templates');
  const dialogs = collectDialogs(page);
  const report = '#tplTableBody a.tpl-name-link:text-is("Endless report")';
  await page.waitForSelector(report);
  const sent = [];
  page.on('request', (r) => { if (r.url().endsWith('/api/reports/run')) sent.push(r); });

  for (const clicks of [1, 2]) {
    // Without parameters the run starts with the click.
    const [answer] = await Promise.all([page.waitForResponse('**/api/reports/run'), page.click(report)]);
    assert.equal(await waitForDialog(dialogs, clicks, 30000), `Generation failed: ${TIMED_OUT}`);
    assert.equal(sent.length, clicks, 'the page sends one run per click');
    assert.deepEqual(failedRuns(), Array(clicks).fill({ status: 'failed', error_message: TIMED_OUT }),
      'the server ran the report once per click');
    assert.equal(answer.status(), 504);
    if (clicks === 1) await screenshot(page, 'run-time-out');
    // The run dialog stays open with the failure in it; the next run starts from the list.
    await page.click('#btnRunCancel');
    await page.waitForSelector('#runModal', { state: 'hidden' });
  }
  assert.deepEqual(unexpectedErrors(page).filter((e) => !e.includes('/api/reports/run')), []);
  await page.close();
});
