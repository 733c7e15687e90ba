// The companion-app pages in a real browser: report groups dragged into a new order and renamed
// in place, messages sent and refused with the server's text, app versions uploaded, listed with
// their sizes and linked for download.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';

import { openSite, screenshot, unexpectedErrors } from './lib.mjs';
import { addViewer, collectDialogs, dbRows, dbRun, doubleClickRequests, signedInPage, waitForDialog } from './session.mjs';

const SERVER_ERROR = 'Internal server error, please try again later';

let site;
let viewer;
before(async () => {
  site = await openSite();
  viewer = await addViewer(site.server, site.admin.token, 'vera');
  // The groups below are this test's own, without the seeded demo groups.
  dbRun(site.server, 'UPDATE report_templates SET group_id=0');
  dbRun(site.server, 'DELETE FROM report_groups');
});
after(async () => { await site?.close(); });

// Refuses every insert into `table` until the returned function is called.
function refuseInserts(table) {
  const trigger = `refuse_${table}`;
  dbRun(site.server, `CREATE TRIGGER ${trigger} BEFORE INSERT ON ${table} BEGIN SELECT RAISE(ABORT, 'refused'); END`);
  return () => dbRun(site.server, `DROP TRIGGER ${trigger}`);
}

const shownGroups = (page) => page.locator('#groupList .group-item .group-name').allTextContents();
const storedGroups = () => dbRows(site.server, 'SELECT id, name, sort_order FROM report_groups ORDER BY sort_order, id');

async function waitForShownGroups(page, names) {
  await page.waitForFunction((expected) => JSON.stringify([...document.querySelectorAll('#groupList .group-name')]
    .map((n) => n.textContent)) === JSON.stringify(expected), names);
}

async function closeDialog(page) {
  await page.waitForSelector('#editModal:not(.show)', { state: 'attached' });
}

test('report groups: an empty list, a new group at once, the third dragged first, a rename in place', async () => {
  const page = await signedInPage(site, '/report_groups');
  const dialogs = collectDialogs(page);
  await page.waitForSelector('#emptyHint:not(.d-none)');
  assert.equal((await page.textContent('#emptyHint')).trim(), 'No groups yet');
  assert.equal(await page.locator('#groupList').isVisible(), false);
  await screenshot(page, 'app-report-groups-empty');

  // Created through the page, each group has no templates and is still listed.
  for (const [count, name] of [[1, 'North'], [2, 'South'], [3, '<b>East</b>']]) {
    await page.click('#newGroupBtn');
    await page.waitForSelector('#editModal.show');
    assert.equal(await page.textContent('#modalTitle'), 'New Group');
    assert.equal(await page.inputValue('#editName'), '');
    if (count === 1) {
      await page.click('#saveBtn');
      assert.equal(await waitForDialog(dialogs, 1), 'Please enter a name');
    }
    await page.fill('#editName', name);
    await page.click('#saveBtn');
    await closeDialog(page);
    await page.locator('#groupList .group-item').nth(count - 1).waitFor();
  }
  await waitForShownGroups(page, ['North', 'South', '<b>East</b>']);
  assert.equal(await page.locator('#emptyHint').isVisible(), false);
  assert.equal(await page.locator('#groupList b').count(), 0);
  const [north, south, east] = storedGroups();
  assert.deepEqual([north, south, east].map((g) => [g.name, g.sort_order]),
    [['North', 0], ['South', 0], ['<b>East</b>', 0]]);

  const reorder = page.waitForRequest((r) => r.url().endsWith('/api/report_groups/reorder'));
  const reordered = page.waitForResponse((r) => r.url().endsWith('/api/report_groups/reorder'));
  await page.dragAndDrop('#groupList .group-item:nth-child(3)', '#groupList .group-item:nth-child(1)');
  assert.deepEqual((await reorder).postDataJSON(), { ids: [east.id, north.id, south.id] });
  assert.equal((await reordered).status(), 200);
  assert.deepEqual(await shownGroups(page), ['<b>East</b>', 'North', 'South']);
  assert.deepEqual(storedGroups().map((g) => [g.id, g.sort_order]), [[east.id, 0], [north.id, 1], [south.id, 2]]);
  await screenshot(page, 'app-report-groups-reordered');

  // Dragged down, a group lands after its target.
  const reorderedAgain = page.waitForResponse((r) => r.url().endsWith('/api/report_groups/reorder'));
  await page.dragAndDrop('#groupList .group-item:nth-child(1)', '#groupList .group-item:nth-child(2)');
  assert.equal((await reorderedAgain).status(), 200);
  assert.deepEqual(await shownGroups(page), ['North', '<b>East</b>', 'South']);
  assert.deepEqual(storedGroups().map((g) => g.id), [north.id, east.id, south.id]);

  // Renaming the middle group sends its current position, so it stays in the middle.
  const rowOfEast = page.locator('#groupList .group-item', { hasText: 'East' });
  await rowOfEast.locator('button[title="Edit"]').click();
  await page.waitForSelector('#editModal.show');
  assert.equal(await page.textContent('#modalTitle'), 'Edit Group');
  assert.equal(await page.inputValue('#editName'), '<b>East</b>');
  await page.fill('#editName', 'East & Co');
  const rename = page.waitForRequest((r) => r.method() === 'PUT' && r.url().endsWith(`/api/report_groups/${east.id}`));
  await page.click('#saveBtn');
  assert.deepEqual((await rename).postDataJSON(), { name: 'East & Co', sort_order: 1 });
  await closeDialog(page);
  await waitForShownGroups(page, ['North', 'East & Co', 'South']);
  assert.deepEqual(storedGroups().map((g) => [g.name, g.sort_order]), [['North', 0], ['East & Co', 1], ['South', 2]]);
  await page.reload();
  await waitForShownGroups(page, ['North', 'East & Co', 'South']);

  await page.locator('#groupList .group-item', { hasText: 'South' }).locator('button[title="Delete"]').click();
  assert.equal(await waitForDialog(dialogs, 2), 'Delete this group?');
  await waitForShownGroups(page, ['North', 'East & Co']);
  assert.deepEqual(storedGroups().map((g) => g.name), ['North', 'East & Co']);
  await screenshot(page, 'app-report-groups-renamed');
  assert.deepEqual(unexpectedErrors(page), []);
  await page.close();
});

const messageRows = (title) => dbRows(site.server,
  'SELECT title, content, msg_type, target_user, sender FROM messages WHERE title=? ORDER BY target_user', [title]);

async function openSendDialog(page) {
  await page.click('#sendMsgBtn');
  await page.waitForSelector('#editModal.show');
}

test('messages: targets without superusers, a send to one user and to all, a refusal shown', async () => {
  const page = await signedInPage(site, '/messages');
  const dialogs = collectDialogs(page);
  await page.waitForFunction(() => document.querySelectorAll('#editTarget option').length === 2);
  const options = await page.$$eval('#editTarget option', (all) => all.map((o) => [o.value, o.textContent]));
  assert.deepEqual(options, [['all', 'All Users'], ['vera', 'vera']]);
  const types = await page.$$eval('#editType option', (all) => all.map((o) => [o.value, o.textContent]));
  assert.deepEqual(types, [['info', 'Notification'], ['warning', 'Warning'], ['error', 'Error']]);

  await openSendDialog(page);
  await page.click('#sendBtn');
  assert.equal(await waitForDialog(dialogs, 1), 'Please enter a title');

  const long = 'x'.repeat(25) + 'ü<i>y</i>' + 'z'.repeat(66);
  assert.equal(long.length, 100);
  await page.fill('#editTitle', 'Quarter closed');
  await page.fill('#editContent', long);
  await page.selectOption('#editType', 'warning');
  await page.selectOption('#editTarget', 'vera');
  await page.click('#sendBtn');
  await closeDialog(page);
  assert.deepEqual(messageRows('Quarter closed'),
    [{ title: 'Quarter closed', content: long, msg_type: 'warning', target_user: 'vera', sender: 'admin' }]);
  const row = page.locator('#msgTableBody tr', { hasText: 'Quarter closed' });
  await row.waitFor();
  const cells = (await row.locator('td').allTextContents()).map((t) => t.trim());
  assert.deepEqual(cells.slice(1, 5), ['Quarter closed', long.slice(0, 30), 'warning', 'vera']);
  assert.match(cells[5], /^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d$/);
  assert.equal(await row.locator('td:nth-child(4) .badge').getAttribute('class'), 'badge bg-warning text-dark');
  assert.equal(await row.locator('i').count(), 1);

  // The fields keep what they held; "All Users" writes a row for every other user.
  await openSendDialog(page);
  assert.equal(await page.inputValue('#editTitle'), 'Quarter closed');
  await page.fill('#editTitle', 'Everyone');
  await page.selectOption('#editType', 'error');
  await page.selectOption('#editTarget', 'all');
  const sent = page.waitForRequest((r) => r.url().endsWith('/api/messages/send'));
  await page.click('#sendBtn');
  assert.equal((await sent).postDataJSON().target_user, 'all');
  await closeDialog(page);
  assert.deepEqual(messageRows('Everyone').map((m) => m.target_user), ['vera']);
  const everyone = page.locator('#msgTableBody tr', { hasText: 'Everyone' });
  await everyone.waitFor();
  assert.equal(await everyone.locator('.badge').getAttribute('class'), 'badge bg-danger');

  // A message addressed to nobody in particular reads "All Users".
  dbRun(site.server, "INSERT INTO messages(title, content, msg_type, target_user, sender) VALUES ('Notice', 'n', 'info', NULL, 'vera')");
  await page.reload();
  const notice = page.locator('#msgTableBody tr', { hasText: 'Notice' });
  await notice.waitFor();
  assert.equal((await notice.locator('td').nth(4).textContent()).trim(), 'All Users');
  assert.equal(await notice.locator('.badge').getAttribute('class'), 'badge bg-primary');
  await screenshot(page, 'app-messages-list');

  await page.fill('#searchInput', 'WARN');
  await page.waitForFunction(() => document.querySelectorAll('#msgTableBody tr').length === 1);
  assert.equal(await page.locator('#msgTableBody tr', { hasText: 'Quarter closed' }).count(), 1);
  await page.fill('#searchInput', '');

  await notice.locator('button[title="Delete"]').click();
  assert.equal(await waitForDialog(dialogs, 2), 'Delete this message?');
  await notice.waitFor({ state: 'detached' });
  assert.deepEqual(messageRows('Notice'), []);
  assert.equal(await page.locator('#msgTableBody tr').count(), 2);

  // The server refuses to store the message: its text is shown and the dialog stays open.
  const allowAgain = refuseInserts('messages');
  try {
    await openSendDialog(page);
    await page.fill('#editTitle', 'Refused');
    await page.selectOption('#editTarget', 'vera');
    await page.click('#sendBtn');
    assert.equal(await waitForDialog(dialogs, 3), SERVER_ERROR);
    assert.equal(await page.locator('#editModal.show').count(), 1);
    assert.equal(await page.inputValue('#editTitle'), 'Refused');
  } finally {
    allowAgain();
  }
  assert.deepEqual(messageRows('Refused'), []);
  await screenshot(page, 'app-messages-refused');
  await page.keyboard.press('Escape');
  await closeDialog(page);
  assert.equal(await page.locator('#msgTableBody tr', { hasText: 'Refused' }).count(), 0);
  assert.deepEqual(unexpectedErrors(page).filter((e) => !/\/api\/messages\/send$/.test(e)), []);
  await page.close();
});

test('messages: a user without the user list still sends to everyone', async () => {
  const page = await signedInPage(site, '/messages', viewer.token);
  const row = page.locator('#msgTableBody tr', { hasText: 'Quarter closed' });
  await row.waitFor();
  assert.deepEqual(await page.$$eval('#editTarget option', (all) => all.map((o) => o.value)), ['all']);
  assert.deepEqual(unexpectedErrors(page).filter((e) => !/\/api\/users$/.test(e)), []);
  await page.close();
});

const storedVersions = () => dbRows(site.server,
  'SELECT version_code, version_name, changelog, apk_filename, file_size FROM app_versions ORDER BY id');

function apk(name, size) {
  const buffer = Buffer.alloc(size, 7);
  buffer.write('PK', 0);
  return { name, mimeType: 'application/vnd.android.package-archive', buffer };
}

async function chooseApk(page, file) {
  await page.setInputFiles('#apkFile', file);
  await page.waitForSelector('#editModal.show');
}

test('app versions: an upload with empty fields, sizes as shown, encoded links, a refusal', async () => {
  const page = await signedInPage(site, '/app_versions');
  // Loaded again, so that the empty list is known to be the server's answer; the first load's
  // list is awaited first, so that the reload cuts no request short.
  await page.waitForLoadState('networkidle');
  await Promise.all([page.waitForResponse((r) => r.url().endsWith('/api/version/list')), page.reload()]);
  assert.deepEqual(await page.locator('#versionTableBody tr').allTextContents(), ['No app versions uploaded yet']);
  assert.equal(await page.getAttribute('#apkFile', 'accept'), '.apk');
  assert.ok(await page.isEnabled('#uploadBtn'), 'a Super Administrator may upload');

  // The dialog opens with empty fields; empty version fields are sent as "1" and "1.0".
  await page.$eval('#editCode', (field) => { field.value = '99'; });
  await chooseApk(page, apk('first.apk', 2048));
  for (const id of ['#editCode', '#editName', '#editLog']) assert.equal(await page.inputValue(id), '');
  assert.equal(await page.inputValue('#apkFile'), '');
  await page.click('#uploadConfirmBtn');
  await closeDialog(page);
  await page.locator('#versionTableBody tr[data-id]').first().waitFor();
  assert.deepEqual(storedVersions(),
    [{ version_code: 1, version_name: '1.0', changelog: '', apk_filename: 'tabulononline_v1.0_1.apk', file_size: 2048 }]);
  let cells = (await page.locator('#versionTableBody tr td').allTextContents()).map((t) => t.trim());
  assert.deepEqual(cells.slice(1, 5), ['1', '1.0', '', '2KB']);

  await chooseApk(page, apk('second.apk', 1500));
  await page.fill('#editCode', '7');
  await page.fill('#editName', '2.0 beta');
  await page.fill('#editLog', 'Offline <b>lists</b>');
  await page.click('#uploadConfirmBtn');
  await closeDialog(page);
  const link = page.locator('#versionTableBody a[title="Download"]');
  await page.waitForFunction(() => document.querySelectorAll('#versionTableBody tr').length === 1
    && document.querySelector('#versionTableBody td:nth-child(2)').textContent === '7');
  assert.equal(await link.getAttribute('href'), '/api/version/download/tabulononline_v2.0%20beta_7.apk');
  cells = (await page.locator('#versionTableBody tr td').allTextContents()).map((t) => t.trim());
  assert.deepEqual(cells.slice(1, 5), ['7', '2.0 beta', 'Offline <b>lists</b>', '1KB']);
  assert.match(cells[5], /^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d$/);
  const [download] = await Promise.all([page.waitForEvent('download'), link.click()]);
  assert.equal(download.suggestedFilename(), 'tabulononline_v2.0 beta_7.apk');
  const fetched = await page.request.get(site.server.url + await link.getAttribute('href'));
  assert.equal((await fetched.body()).length, 1500);

  // Sizes of several rows as the list shows them.
  dbRun(site.server, "INSERT INTO app_versions(version_code, version_name, apk_filename, file_size) VALUES "
    + "(30, '3.0', 'big.apk', 5216453), (20, '2.5', 'it''s (odd)!.apk', 1024), (10, '1.5', 'small.apk', 1025)");
  await page.waitForLoadState('networkidle');
  await page.reload();
  await page.waitForFunction(() => document.querySelectorAll('#versionTableBody tr').length === 4);
  const rows = await page.$$eval('#versionTableBody tr', (all) => all.map((tr) =>
    [tr.cells[1].textContent, tr.cells[4].textContent, tr.querySelector('a').getAttribute('href')]));
  assert.deepEqual(rows, [
    ['30', '5.0MB', '/api/version/download/big.apk'],
    ['20', '1024B', '/api/version/download/it%27s%20%28odd%29%21.apk'],
    ['10', '1KB', '/api/version/download/small.apk'],
    ['7', '1KB', '/api/version/download/tabulononline_v2.0%20beta_7.apk'],
  ]);
  await screenshot(page, 'app-versions-listed');
  // The browser hands a download over instead of loading it, which it counts as a failed load.
  assert.deepEqual(unexpectedErrors(page).filter((e) => !/^failed: .*\/api\/version\/download\//.test(e)), []);
  await page.close();
});

test('app versions: a user who is no superuser sees the refusal and nothing is stored', async () => {
  const before = storedVersions();
  const page = await signedInPage(site, '/app_versions', viewer.token);
  const dialogs = collectDialogs(page);
  await page.waitForFunction((count) => document.querySelectorAll('#versionTableBody tr').length === count,
    before.length);
  await page.waitForSelector('#uploadBtn:disabled');
  assert.equal(await page.getAttribute('#uploadBtn', 'title'), 'Only a Super Administrator can upload app versions');
  // The server refuses all the same what the hidden chooser is given.
  await chooseApk(page, apk('mine.apk', 10));
  await page.fill('#editCode', '500');
  await page.click('#uploadConfirmBtn');
  assert.equal(await waitForDialog(dialogs, 1), 'Insufficient permissions');
  assert.equal(await page.locator('#editModal.show').count(), 1);
  assert.equal(await page.inputValue('#editCode'), '500');
  await screenshot(page, 'app-versions-refused');
  assert.deepEqual(storedVersions(), before);
  assert.deepEqual(unexpectedErrors(page).filter((e) => !/\/api\/version\/upload$/.test(e)), []);
  await page.close();
});

test('app versions: a double click on Upload stores one version', async () => {
  const page = await signedInPage(site, '/app_versions');
  await Promise.all([page.waitForResponse((r) => r.url().endsWith('/api/version/list')), page.reload()]);
  await chooseApk(page, apk('twice.apk', 64));
  await page.fill('#editCode', '41');
  const listed = () => page.$$eval('#versionTableBody tr', (rows) => rows.filter((tr) => tr.cells[1].textContent === '41').length);
  const uploads = await doubleClickRequests(page, '#uploadConfirmBtn', (r) => r.url().endsWith('/api/version/upload'),
    () => page.waitForFunction(() => [...document.querySelectorAll('#versionTableBody tr')]
      .some((tr) => tr.cells[1].textContent === '41')));
  assert.equal(uploads.length, 1);
  assert.deepEqual(storedVersions().filter((v) => v.version_code === 41).map((v) => v.file_size), [64]);
  assert.equal(await listed(), 1);
  assert.deepEqual(unexpectedErrors(page), []);
  await page.close();
});
