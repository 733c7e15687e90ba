// The pages for keyboards and screen readers: axe-core's WCAG 2.1 A and AA rules find nothing
// serious or critical on any page, open dialog or the open viewer; every dialog is named by its
// title; the home cards are reached by Tab and opened from the keyboard; the viewer's sheet
// scrolls by PageDown.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';

import { axeFindings, dialogClosedBy, dialogOpenedBy, openDemoViewer, openSite, preloadAxe } from './lib.mjs';
import { signedInPage } from './session.mjs';

let site;
// A footer notice, so that the privacy page's footer has a text to be read.
before(async () => { site = await openSite({ env: { TBN_FOOTER_NOTICE: '© 2026 Café Ünïon & <Partners>' } }); });
after(async () => { await site?.close(); });

async function loadedPage(route) {
  const page = await signedInPage(site, route);
  await preloadAxe(page);
  await page.waitForLoadState('networkidle');
  return page;
}

// Goes to `route` on a page that is signed in already, once the page has loaded its data.
async function visit(page, route) {
  await page.goto(site.server.url + route);
  await page.waitForSelector('#navAuth');
  await page.waitForLoadState('networkidle');
}

const PAGES = ['/', '/datasources', '/datasets', '/templates', '/report_groups', '/aliases', '/permissions',
  '/messages', '/users', '/roles', '/settings', '/app_versions'];

// The dialogs of the page that are not named by their own title.
const unnamedDialogs = (page) => page.$$eval('.modal', (dialogs) => dialogs.filter((dialog) => {
  const ids = (dialog.getAttribute('aria-labelledby') || '').split(/\s+/).filter(Boolean);
  const named = ids.map((i) => document.getElementById(i)?.textContent || '').join(' ').trim();
  const title = dialog.querySelector('.modal-title');
  return !named || !title || named !== title.textContent.trim();
}).map((dialog) => `dialog not named by its title: ${dialog.id}`));

test('axe finds nothing serious or critical on any page; each has a main landmark, an h1 and named dialogs', async () => {
  const findings = {};
  const page = await loadedPage('/');
  for (const route of PAGES) {
    await visit(page, route);
    const found = [...await axeFindings(page), ...await unnamedDialogs(page)];
    const outline = await page.evaluate(() => ({
      main: document.querySelectorAll('main').length,
      h1: [...document.querySelectorAll('h1')].map((h) => h.textContent.trim()),
    }));
    if (outline.main !== 1) found.push(`${outline.main} main landmarks`);
    if (outline.h1.length !== 1 || !outline.h1[0]) found.push(`h1: ${JSON.stringify(outline.h1)}`);
    if (found.length) findings[route] = found;
  }
  await page.close();
  const open = await site.browser.context.newPage();
  for (const route of ['/login', '/privacy', '/privacy?lang=zh']) {
    await open.goto(site.server.url + route);
    const found = await axeFindings(open);
    if (route.startsWith('/privacy')) {
      const main = await open.locator('main').count();
      if (main !== 1) found.push(`${main} main landmarks`);
      if ((await open.locator('.footer').textContent()) === '') found.push('no footer notice');
    }
    if (found.length) findings[route] = found;
  }
  await open.close();
  assert.deepEqual(findings, {});
});

// Per dialog: the page, what opens it, the dialog, the name it must have and its first field.
const DIALOGS = [
  ['/datasources', '#newDsBtn', 'dsModal', 'New Data Source', '#dsName'],
  ['/datasets', '#newDsBtn', 'dsModal', 'New Data Set', '#dsName'],
  ['/templates', '#uploadBtn', 'uploadModal', 'Upload Report', '#tplName'],
  ['/templates', '#tplTableBody a.tpl-name-link:text-is("02 Regional Performance")', 'runModal',
    'Generate Report - 02 Regional Performance', '#paramArea .param-input'],
  ['/', '#importCard .card-title', 'tbnImportModal', 'Import Configuration File', '#tbnFile'],
  ['/users', '#newUserBtn', 'userModal', 'New User', '#uUsername'],
  ['/roles', '#newRoleBtn', 'roleModal', 'New Role', '#rName'],
  ['/messages', '#navProfile', 'profileModal', 'My Profile', '#pfDisplay'],
];

test('the main dialogs are named by their titles and axe finds nothing serious or critical in them', async () => {
  const findings = {};
  const page = await loadedPage('/');
  for (const [route, opener, id, name] of DIALOGS) {
    await visit(page, route);
    await dialogOpenedBy(page, id, () => page.click(opener));
    await page.waitForLoadState('networkidle');
    const found = await axeFindings(page, { scope: `#${id}` });
    if (!(await page.getByRole('dialog', { name, exact: true }).isVisible())) found.push(`no dialog named "${name}"`);
    if (found.length) findings[`${route} ${id}`] = found;
  }
  await page.close();
  assert.deepEqual(findings, {});
});

// Presses Escape and resolves once the dialog `id` has closed.
function closedByEscape(page, id) {
  return dialogClosedBy(page, id, () => page.keyboard.press('Escape'));
}

const CARDS = [
  ['Data Sources', '/datasources'], ['Data Sets', '/datasets'], ['Reports', '/templates'],
  ['Groups', '/report_groups'], ['Export', 'download'], ['Import', 'tbnImportModal'],
  ['Marker Aliases', '/aliases'], ['Settings', '/settings'],
];

// The title of the home card holding the focus, or null.
const focusedCard = (page) => page.evaluate(() => {
  const card = document.activeElement && document.activeElement.closest('.dashboard-card');
  return card ? card.querySelector('.card-title').textContent.trim() : null;
});

test('Tab reaches the eight home cards in order, and Enter or Space opens each', async () => {
  const page = await loadedPage('/');
  const reached = [];
  for (let presses = 0; presses < 40 && reached.length < CARDS.length; presses++) {
    await page.keyboard.press('Tab');
    const title = await focusedCard(page);
    if (title && reached.at(-1) !== title) reached.push(title);
  }
  assert.deepEqual(reached, CARDS.map(([title]) => title));

  const home = `${site.server.url}/`;
  for (const [title, opens] of CARDS) {
    for (const key of opens.startsWith('/') ? ['Enter'] : ['Enter', ' ']) {
      if (page.url() !== home) await visit(page, '/');
      await page.locator('main').getByRole(opens.startsWith('/') ? 'link' : 'button', { name: title, exact: true }).focus();
      assert.equal(await focusedCard(page), title);
      if (opens === 'download') {
        const [download] = await Promise.all([page.waitForEvent('download'), page.keyboard.press(key)]);
        assert.equal(download.suggestedFilename(), 'config.tbn', `${title} by ${key}`);
      } else if (opens.startsWith('/')) {
        await Promise.all([page.waitForURL(site.server.url + opens), page.keyboard.press(key)]);
      } else {
        await dialogOpenedBy(page, opens, () => page.keyboard.press(key));
        await closedByEscape(page, opens);
      }
    }
  }
  await page.close();
});

test('Tab reaches a report\'s name in the Reports list, and Enter or Space opens its run dialog', async () => {
  const page = await loadedPage('/templates');
  const name = page.locator('#tplTableBody a.tpl-name-link:text-is("02 Regional Performance")');
  const focused = () => name.evaluate((node) => node === document.activeElement);
  await page.focus('#searchInput');
  let reached = false;
  for (let presses = 0; presses < 60 && !reached; presses++) {
    await page.keyboard.press('Tab');
    reached = await focused();
  }
  assert.ok(reached, 'Tab never reached the report name');
  for (const key of ['Enter', ' ']) {
    await name.focus();
    await dialogOpenedBy(page, 'runModal', () => page.keyboard.press(key));
    assert.match(await page.textContent('#runTitle'), /02 Regional Performance/);
    await closedByEscape(page, 'runModal');
  }
  await page.close();
});

test('the open viewer has no serious or critical finding, and its sheet takes the focus and scrolls by PageDown', async () => {
  const page = await loadedPage('/templates');
  await openDemoViewer(page);
  assert.deepEqual(await axeFindings(page, { scope: '#viewerModal' }), []);

  const sheet = page.locator('#viewerBody');
  const before = await sheet.evaluate((node) => ({ top: node.scrollTop, room: node.scrollHeight - node.clientHeight }));
  assert.ok(before.room > 0, 'the demo sheet is taller than the viewer');
  assert.equal(before.top, 0);
  await page.keyboard.press('PageDown');
  await page.waitForFunction(() => document.getElementById('viewerBody').scrollTop > 0);
  await page.keyboard.press('PageUp');
  await page.waitForFunction(() => document.getElementById('viewerBody').scrollTop === 0);
  await page.close();
});

// Per dialog: the page, the control that opens it and the dialog.
const OPENERS = [
  ['/datasources', '#newDsBtn', 'dsModal'],
  ['/', '#importCard .card-open', 'tbnImportModal'],
  ['/messages', '#navProfile', 'profileModal'],
];

test('each main dialog gives the focus to its first field, and its title follows the page\'s h1 in order', async () => {
  const findings = {};
  const page = await loadedPage('/');
  for (const [route, opener, id, , field] of DIALOGS) {
    await visit(page, route);
    await dialogOpenedBy(page, id, () => page.click(opener));
    const found = await axeFindings(page, { scope: `#${id}`, rules: ['heading-order'] });
    const focused = await page.$eval(field, (node) => node === document.activeElement);
    if (!focused) {
      found.push(`the focus is on ${await page.evaluate(() => document.activeElement.id || document.activeElement.tagName)}`);
    }
    if (found.length) findings[`${route} ${id}`] = found;
  }
  await page.close();
  assert.deepEqual(findings, {});
});

test('a field that takes the focus while its dialog fades in keeps it once the dialog is open', async () => {
  const page = await loadedPage('/datasources');
  // The field is focused as the dialog shows, well before its fade ends.
  await page.evaluate(() => {
    const dialog = document.getElementById('dsModal');
    const seen = new MutationObserver(() => {
      if (!dialog.classList.contains('show')) return;
      seen.disconnect();
      document.getElementById('dsDesc').focus();
    });
    seen.observe(dialog, { attributes: true, attributeFilter: ['class'] });
  });
  await dialogOpenedBy(page, 'dsModal', () => page.click('#newDsBtn'));
  assert.equal(await page.evaluate(() => document.activeElement.id), 'dsDesc');
  await page.keyboard.type('Typed on');
  assert.equal(await page.inputValue('#dsDesc'), 'Typed on');
  assert.equal(await page.inputValue('#dsName'), '');
  await page.close();
});

test('a dialog opened from the keyboard and closed by Escape gives the focus back to its opener', async () => {
  const lost = [];
  const page = await loadedPage('/');
  for (const [route, opener, id] of OPENERS) {
    await visit(page, route);
    await page.focus(opener);
    await dialogOpenedBy(page, id, () => page.keyboard.press('Enter'));
    await closedByEscape(page, id);
    if (!(await page.$eval(opener, (node) => node === document.activeElement))) lost.push(`${route} ${id}`);
  }
  await page.close();
  assert.deepEqual(lost, []);
});

// Per list: its page, its rows, the column naming a row's record and the titles of a row's buttons.
const ROW_BUTTONS = [
  ['/templates', '#tplTableBody tr', 2, ['Run', 'Download Template', 'Replace Template File', 'Markers', 'Edit', 'Delete']],
  ['/datasources', '#dsTableBody tr', 2, ['Edit', 'Delete', 'Test Connection']],
  ['/datasets', '#dsTableBody tr', 2, ['Edit', 'Delete', 'Preview']],
  ['/users', '#userTableBody tr', 2, ['Edit', 'Delete']],
  ['/roles', '#roleTableBody tr', 2, ['Edit', 'Delete']],
];

test('a row\'s icon buttons are named by what they do and its record, not by their glyphs; tooltips as before', async () => {
  const wrong = [];
  const page = await loadedPage('/');
  for (const [route, rows, column, titles] of ROW_BUTTONS) {
    await visit(page, route);
    const count = await page.locator(rows).count();
    assert.ok(count > 0, `${route} lists rows`);
    for (let i = 0; i < count; i++) {
      const row = page.locator(rows).nth(i);
      const record = (await row.locator(`td:nth-child(${column})`).textContent()).trim();
      for (const title of titles) {
        const named = row.getByRole('button', { name: `${title} ${record}`, exact: true });
        if ((await named.count()) !== 1 || (await named.getAttribute('title')) !== title) {
          wrong.push(`${route} "${title} ${record}"`);
        }
      }
    }
  }
  await page.close();
  assert.deepEqual(wrong, []);
});

// Per page: the address typed and the navigation entry marked as the current page, if any.
const CURRENT = [
  ['/', 'Home'], ['/datasources', 'Data Sources'], ['/templates', 'Reports'], ['/aliases', 'Markers'],
  ['/users/', 'Users'], ['/settings', null], ['/app_versions', null],
];

test('the navigation marks the current page, and a skip link first in the page leads to its main content', async () => {
  const marked = {};
  const page = await loadedPage('/');
  for (const [route, entry] of CURRENT) {
    await visit(page, route);
    marked[route] = await page.$$eval('#navAuth [aria-current]',
      (nodes) => nodes.map((n) => `${n.textContent.trim()} ${n.getAttribute('aria-current')}`));
  }
  assert.deepEqual(marked, Object.fromEntries(CURRENT.map(([route, entry]) => [route, entry ? [`${entry} page`] : []])));

  await visit(page, '/users');
  await page.keyboard.press('Tab');
  const skip = page.getByRole('link', { name: 'Skip to main content', exact: true });
  assert.equal(await skip.evaluate((node) => node === document.activeElement), true, 'the first Tab reaches it');
  const box = await skip.boundingBox();
  assert.ok(box && box.width > 20 && box.height > 10 && box.y >= 0, `it shows while focused: ${JSON.stringify(box)}`);
  await page.keyboard.press('Enter');
  assert.equal(await page.evaluate(() => document.activeElement.tagName), 'MAIN');
  await page.keyboard.press('Tab');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'newUserBtn', 'the next Tab is in the main content');
  await page.close();
});
