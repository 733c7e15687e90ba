// Small things of several pages: the sign-in page's tab list, names and first focus; Home's app
// badge inside a landmark; the Settings page's first screen drawn by its HTML; Choose Icon not
// offered without icons and dimming the Edit Report dialog under it.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';

import { axeFindings, dialogOpenedBy, openPage, openSite, screenshot, storeToken, unexpectedErrors } from './lib.mjs';
import { dbRun, holdRequests, signedInPage } from './session.mjs';

let site;
before(async () => { site = await openSite(); });
after(async () => { await site?.close(); });

// Per press on the focused tab: the key and the tab selected, focused and shown after it.
const TAB_KEYS = [
  ['ArrowRight', 'tabRegBtn', 'paneRegister'],
  ['ArrowRight', 'tabLoginBtn', 'paneLogin'],
  ['End', 'tabRegBtn', 'paneRegister'],
  ['Home', 'tabLoginBtn', 'paneLogin'],
  ['ArrowLeft', 'tabRegBtn', 'paneRegister'],
];

test('sign-in: a tab list with its state, distinct names for the tabs and the buttons, the focus in Username', async () => {
  const page = await openPage(site.browser);
  await page.goto(`${site.server.url}/login`);
  await page.waitForFunction(() => document.activeElement && document.activeElement.id === 'username');
  const tabs = page.getByRole('tablist', { name: 'Sign in or register' }).getByRole('tab');
  assert.deepEqual(await tabs.allTextContents(), ['Sign In', 'Register']);
  const names = {};
  for (const [role, name] of [['tab', 'Sign In'], ['tab', 'Register'], ['button', 'Sign In with this account'],
    ['button', 'Register this account'], ['button', 'Sign In'], ['button', 'Register']]) {
    names[`${role} ${name}`] = await page.getByRole(role, { name, exact: true, includeHidden: true }).count();
  }
  assert.deepEqual(names, {
    'tab Sign In': 1, 'tab Register': 1, 'button Sign In with this account': 1, 'button Register this account': 1,
    'button Sign In': 0, 'button Register': 0,
  });
  const state = () => page.evaluate(() => ({
    selected: [...document.querySelectorAll('[role=tab]')].filter((t) => t.getAttribute('aria-selected') === 'true')
      .map((t) => t.id),
    focused: document.activeElement.id,
    shown: [...document.querySelectorAll('[role=tabpanel]')].filter((p) => p.getClientRects().length > 0).map((p) => p.id),
    reachable: [...document.querySelectorAll('[role=tab]')].filter((t) => t.tabIndex === 0).map((t) => t.id),
  }));
  await page.focus('#tabLoginBtn');
  for (const [key, tab, pane] of TAB_KEYS) {
    await page.keyboard.press(key);
    assert.deepEqual(await state(), { selected: [tab], focused: tab, shown: [pane], reachable: [tab] }, key);
  }
  await page.click('#tabLoginBtn');
  assert.deepEqual((await state()).shown, ['paneLogin']);
  assert.deepEqual(await axeFindings(page), []);
  assert.deepEqual(unexpectedErrors(page), []);
  await page.close();
});

test('Home: the shown app badge sits in a landmark', async () => {
  dbRun(site.server, "INSERT INTO app_versions(version_code, version_name, apk_filename, file_size) VALUES "
    + "(3, '1.2 Ünï', 'badge.apk', 4096)");
  const page = await signedInPage(site, '/');
  await page.waitForSelector('#apkDownload', { state: 'visible' });
  assert.deepEqual(await axeFindings(page, { rules: ['region'] }), []);
  assert.equal(await page.getByRole('complementary', { name: 'Android app' }).getByRole('link').count(), 1);
  await screenshot(page, 'home-app-badge');
  await page.close();
});

test('Settings: the first screen shows the settings\' names before the server has answered', async () => {
  const page = await openPage(site.browser);
  const { requested, release } = await holdRequests(page, '**/api/settings');
  await storeToken(page, site.server, site.admin.token);
  await page.goto(`${site.server.url}/settings`);
  await requested;
  const labels = () => page.$$eval('#settingsArea label', (all) => all.map((l) => l.textContent));
  const shown = ['Data preview timeout (seconds)', 'Max preview rows (0 = show all)', 'Report run timeout (seconds)',
    'Max query result size (MB)'];
  assert.deepEqual(await labels(), shown);
  assert.ok(await page.isVisible('#settingsArea >> text=Loading...'));
  assert.deepEqual(await page.$$eval('#settingsArea input', (all) => all.map((i) => i.disabled)), [true, true, true, true]);
  const filled = page.waitForSelector('#saveSettingsBtn');
  release();
  await filled;
  assert.deepEqual(await labels(), shown);
  assert.deepEqual(await page.$$eval('#settingsArea input', (all) => all.map((i) => [i.value, i.min, i.max, i.disabled])),
    [['120', '10', '3600', false], ['100', '0', '100000', false], ['600', '10', '86400', false],
      ['100', '1', '4096', false]]);
  assert.deepEqual(await page.$$eval('#settingsArea .form-text', (all) => all.map((t) => t.textContent)),
    ['Default: 120', 'Default: 100', 'Default: 600', 'Default: 100']);
  assert.ok(await page.isHidden('#settingsArea >> text=Loading...'));
  // The largest paint is the HTML's own label, still the one in the page.
  const largest = await page.evaluate(() => new Promise((resolve) => {
    new PerformanceObserver((list) => {
      const last = list.getEntries().at(-1);
      resolve(last.element === document.querySelector('label[for=setting_preview_max_rows]'));
    }).observe({ type: 'largest-contentful-paint', buffered: true });
  }));
  assert.equal(largest, true);
  assert.deepEqual(unexpectedErrors(page), []);
  await page.close();
});

const SVG = '<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 10 10"><rect width="10" height="10"/></svg>';

test('Choose Icon: not offered without icons; over Edit Report it dims the dialog behind', async () => {
  const page = await signedInPage(site, '/templates');
  const edit = page.locator('#tplTableBody tr', { hasText: '02 Regional Performance' }).locator('button[title="Edit"]');
  await edit.waitFor();
  await dialogOpenedBy(page, 'editModal', () => edit.click());
  await page.waitForSelector('#chooseIconBtn:disabled');
  assert.equal(await page.getAttribute('#chooseIconBtn', 'title'), 'No icons available');
  await page.click('#editIconPreview');
  assert.equal(await page.locator('#iconModal.show').count(), 0);

  // An uploaded drawing is an icon to choose from.
  const [uploaded] = await Promise.all([
    page.waitForResponse((r) => r.url().endsWith('/api/icons') && r.request().method() === 'GET'),
    page.setInputFiles('#iconFile', { name: 'shape.svg', mimeType: 'image/svg+xml', buffer: Buffer.from(SVG) }),
  ]);
  assert.equal(uploaded.status(), 200);
  await page.waitForSelector('#chooseIconBtn:enabled');
  await dialogOpenedBy(page, 'iconModal', () => page.click('#chooseIconBtn'));
  assert.equal(await page.locator('#iconGrid .icon-cell').count(), 1);
  // Over the Edit Report dialog's Save button, from the top down: the picker's backdrop first.
  const stacked = await page.$eval('#saveEditBtn', (button) => {
    const box = button.getBoundingClientRect();
    return document.elementsFromPoint(box.left + box.width / 2, box.top + box.height / 2)
      .map((node) => (node.id === 'saveEditBtn' ? 'save' : node.classList.contains('modal-backdrop') ? 'backdrop' : null))
      .filter(Boolean);
  });
  assert.deepEqual(stacked, ['backdrop', 'save', 'backdrop']);
  await screenshot(page, 'choose-icon-over-edit');
  assert.deepEqual(unexpectedErrors(page), []);
  await page.close();
});
