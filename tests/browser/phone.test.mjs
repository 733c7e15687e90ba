// The pages in a phone-sized window (390 x 844): no page scrolls sideways or hides content under
// something fixed, tap targets are large enough, the list actions, the dialog buttons and the
// viewer's Close stay where a finger can press them. Every page is photographed at this size.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';

import {
  PHONE, axeFindings, dialogOpenedBy, openDemoViewer, openSite, preloadAxe, pressableInPlace, screenshot,
} from './lib.mjs';
import { collectDialogs, signedInPage, waitForDialog } from './session.mjs';

let site;
before(async () => {
  site = await openSite();
  // A user and a role of the admin's own, so that every list has a first row.
  const role = await api('POST', '/api/roles', { name: 'clerk', display_name: 'Clerk', permissions: [] });
  assert.equal(role.status, 200, JSON.stringify(role.body));
});
after(async () => { await site?.close(); });

function api(method, route, json) {
  return site.server.api(method, route, { token: site.admin.token, json });
}

async function phonePage(route) {
  const page = await signedInPage(site, route);
  await page.setViewportSize(PHONE);
  await preloadAxe(page);
  await page.waitForLoadState('networkidle');
  return page;
}

// Goes to `route` on a page that is signed in already, once the page has loaded its data.
async function visit(page, route) {
  await page.goto(site.server.url + route);
  // At this width the navigation is folded away: built, but not shown.
  await page.waitForSelector('#navAuth', { state: 'attached' });
  await page.waitForLoadState('networkidle');
}

// The page's layout faults at this width, as lines: sideways scrolling of the page, and shown
// elements that stay fixed on the screen (outside dialogs), which cover whatever scrolls under them.
function layoutFaults(page) {
  return page.evaluate(() => {
    const faults = [];
    const root = document.documentElement;
    if (root.scrollWidth > root.clientWidth) faults.push(`the page is ${root.scrollWidth} px wide`);
    for (const node of document.body.querySelectorAll('*')) {
      if (node.closest('.modal, .modal-backdrop')) continue;
      const style = getComputedStyle(node);
      if ((style.position === 'fixed' || style.position === 'sticky') && node.getBoundingClientRect().width > 0 &&
        style.display !== 'none' && style.visibility !== 'hidden' && !node.closest('.table-responsive')) {
        faults.push(`fixed on screen: ${node.id || node.className}`);
      }
    }
    return faults;
  });
}

const PAGES = [
  ['/', 'home'], ['/datasources', 'datasources'], ['/datasets', 'datasets'], ['/templates', 'reports'],
  ['/report_groups', 'report-groups'], ['/aliases', 'aliases'], ['/permissions', 'permissions'],
  ['/messages', 'messages'], ['/users', 'users'], ['/roles', 'roles'], ['/settings', 'settings'],
  ['/app_versions', 'app-versions'],
];

test('no page scrolls sideways, keeps anything fixed over its content or has a tap target under 24 px', async () => {
  const faults = {};
  const page = await phonePage('/');
  for (const [route, name] of PAGES) {
    await visit(page, route);
    const found = [...await layoutFaults(page), ...await axeFindings(page, { rules: ['target-size'] })];
    if (found.length) faults[route] = found;
    await screenshot(page, `phone-${name}`);
  }
  // A small tablet stacks the home cards in one column as a phone does.
  await page.setViewportSize({ width: 700, height: 844 });
  await visit(page, '/');
  const tablet = await layoutFaults(page);
  if (tablet.length) faults['/ at 700 px'] = tablet;
  await page.close();
  const login = await site.browser.context.newPage();
  await login.setViewportSize(PHONE);
  await login.goto(`${site.server.url}/login`);
  const found = [...await layoutFaults(login), ...await axeFindings(login, { rules: ['target-size'] })];
  if (found.length) faults['/login'] = found;
  await screenshot(login, 'phone-login');
  await login.close();
  assert.deepEqual(faults, {});
});

// Per list: its page, the first row's action cell and the edit dialog its Edit button opens.
const LISTS = [
  ['/templates', '#tplTableBody tr:first-child td:last-child', '#editModal'],
  ['/datasources', '#dsTableBody tr:first-child td:last-child', '#dsModal'],
  ['/datasets', '#dsTableBody tr:first-child td:last-child', '#dsModal'],
  ['/users', '#userTableBody tr:first-child td:last-child', '#userModal'],
  ['/roles', '#roleTableBody tr:first-child td:last-child', '#roleModal'],
];

test('the first row\'s actions of every wide list are in view and open their dialog by a tap', async () => {
  const hidden = {};
  const page = await phonePage('/');
  for (const [route, cell, dialog] of LISTS) {
    await visit(page, route);
    const buttons = page.locator(`${cell} button:enabled`);
    await buttons.first().waitFor();
    // Brought into view by scrolling the page down only: a list that must be swiped sideways to
    // show its actions hides them from anyone who does not know it scrolls.
    await page.locator(cell).evaluate((node) => window.scrollTo(0, window.scrollY + node.getBoundingClientRect().top - 200));
    const count = await buttons.count();
    assert.ok(count >= 1, `${route}: the row has its actions`);
    for (let i = 0; i < count; i++) {
      if (!(await pressableInPlace(buttons.nth(i)))) {
        (hidden[route] ||= []).push(await buttons.nth(i).getAttribute('title'));
      }
    }
    const edit = page.locator(`${cell} button[title="Edit"]`);
    if (await pressableInPlace(edit)) {
      const box = await edit.boundingBox();
      await page.mouse.click(box.x + box.width / 2, box.y + box.height / 2);
      await page.waitForSelector(`${dialog}.show`);
    }
  }
  await page.close();
  assert.deepEqual(hidden, {});
});

test('New Data Source keeps its title, Close and Save in view and scrolls its fields inside', async () => {
  const page = await phonePage('/datasources');
  const dialogs = collectDialogs(page);
  await dialogOpenedBy(page, 'dsModal', () => page.click('#newDsBtn'));
  for (const selector of ['#modalTitle', '#dsModal .btn-close', '#saveDsBtn', '#testDsBtn']) {
    assert.ok(await pressableInPlace(page.locator(selector)), `${selector} is in view`);
  }
  const body = await page.$eval('#dsModal .modal-body', (node) => ({ scroll: node.scrollHeight, shown: node.clientHeight }));
  assert.ok(body.scroll > body.shown, `the fields scroll inside the dialog (${JSON.stringify(body)})`);
  await page.locator('#dsDesc').scrollIntoViewIfNeeded();
  assert.ok(await pressableInPlace(page.locator('#saveDsBtn')), 'Save stays in view with the last field');
  await screenshot(page, 'phone-datasource-dialog');
  const box = await page.locator('#saveDsBtn').boundingBox();
  await page.mouse.click(box.x + box.width / 2, box.y + box.height / 2);
  assert.equal(await waitForDialog(dialogs), 'Please enter a name');
  await page.close();
});

test('the viewer of a demo report shows its long file name beside Close, which closes it', async () => {
  const page = await phonePage('/templates');
  await openDemoViewer(page);
  const title = await page.textContent('#viewerTitle');
  assert.match(title, /^06_All_Features_Demo_.*\.xlsx$/);
  const close = page.locator('#viewerModal .btn-close');
  assert.ok(await pressableInPlace(close), 'Close is in view');
  assert.ok(await pressableInPlace(page.locator('#viewerDownloadBtn')), 'Download Report is in view');
  assert.deepEqual(await axeFindings(page, { rules: ['target-size'] }), []);
  await screenshot(page, 'phone-report-viewer');
  const box = await close.boundingBox();
  await page.mouse.click(box.x + box.width / 2, box.y + box.height / 2);
  await page.waitForSelector('#viewerModal', { state: 'hidden' });
  await page.close();
});
