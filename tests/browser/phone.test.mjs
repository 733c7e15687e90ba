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

// The header cells of the list `body` at this width: those whose text breaks onto a second line,
// those whose text is too wide to be seen whole beside the actions column, and that column's share
// of the box.
function headerLayout(page, body) {
  return page.$eval(body, (node) => {
    const box = node.closest('.table-responsive');
    const heads = [...node.closest('table').querySelectorAll('thead th')];
    const actions = heads.at(-1).getBoundingClientRect().width;
    const text = (th) => {
      const range = document.createRange();
      range.selectNodeContents(th);
      return range;
    };
    const lines = (th) => new Set([...text(th).getClientRects()].map((r) => Math.round(r.top))).size;
    return {
      broken: heads.filter((th) => lines(th) > 1).map((th) => th.textContent),
      hidden: heads.slice(0, -1).filter((th) => text(th).getBoundingClientRect().width > box.clientWidth - actions)
        .map((th) => th.textContent),
      share: actions / box.clientWidth,
    };
  });
}

test('the Reports, Data Sources, Users and Roles lists read their headers whole beside narrow actions', async () => {
  const faults = {};
  const page = await phonePage('/');
  for (const [route, body] of [['/templates', '#tplTableBody'], ['/datasources', '#dsTableBody'],
    ['/users', '#userTableBody'], ['/roles', '#roleTableBody']]) {
    await visit(page, route);
    await page.locator(`${body} tr`).first().waitFor();
    const layout = await headerLayout(page, body);
    const found = [];
    if (layout.broken.length) found.push(`headers on two lines: ${layout.broken.join(', ')}`);
    if (layout.hidden.length) found.push(`headers wider than the room beside the actions: ${layout.hidden.join(', ')}`);
    if (layout.share > 0.3) found.push(`the actions take ${Math.round(layout.share * 100)} % of the box`);
    const buttons = page.locator(`${body} tr:first-child td:last-child button:enabled`);
    for (let i = 0; i < await buttons.count(); i++) {
      await buttons.nth(i).scrollIntoViewIfNeeded();
      if (!(await pressableInPlace(buttons.nth(i)))) found.push(`${await buttons.nth(i).getAttribute('title')} out of reach`);
    }
    if (found.length) faults[route] = found;
  }
  await page.close();
  assert.deepEqual(faults, {});
});

// Per list page at rest (scrolled to its start, rows drawn): the header texts that stand partly
// or wholly under the actions column, which stays at the right edge of the list's box.
function headersUnderActions(page) {
  return page.evaluate(() => new Promise((resolve) => {
    // The lists fit their columns in the frame after their rows change.
    requestAnimationFrame(() => requestAnimationFrame(() => {
      const found = [];
      for (const table of document.querySelectorAll('table.table-actions')) {
        const box = table.closest('.table-responsive');
        const heads = [...table.querySelectorAll('thead th')];
        if (!box || heads.length < 2 || box.getBoundingClientRect().width === 0) continue;
        const actions = heads.at(-1).getBoundingClientRect();
        const boxRight = box.getBoundingClientRect().left + box.clientLeft + box.clientWidth;
        for (const th of heads.slice(0, -1)) {
          const range = document.createRange();
          range.selectNodeContents(th);
          const text = range.getBoundingClientRect();
          if (text.right > actions.left + 0.5 && text.left < boxRight - 0.5) {
            found.push(`${th.textContent} (${Math.round(Math.max(0, actions.left - text.left))} of ${Math.round(text.width)} px in sight)`);
          }
        }
      }
      resolve(found);
    }));
  }));
}

test('no list header at rest stands under the actions column, on any page', async () => {
  const source = await api('POST', '/api/datasources', { name: 'Ünterwegs "north" warehouse', db_type: 'mysql',
    host: 'db-replica-07.internal.example.org', port: 3306, user: 'report_reader', database: 'sales_2024' });
  assert.equal(source.status, 200, JSON.stringify(source.body));
  const covered = {};
  const page = await phonePage('/');
  for (const [route] of PAGES) {
    await visit(page, route);
    const found = await headersUnderActions(page);
    if (found.length) covered[route] = found;
  }
  await page.close();
  assert.deepEqual(covered, {});
});

// The cells of `columns` (header texts) in every row of the list `body` whose text lies partly
// outside what its scroll box shows at rest: the box's inner rectangle, less the actions column
// that stays over its right edge.
function cellsOutOfSight(page, body, columns) {
  return page.$eval(body, (node, wanted) => new Promise((resolve) => {
    requestAnimationFrame(() => requestAnimationFrame(() => {
      const box = node.closest('.table-responsive');
      const heads = [...node.closest('table').querySelectorAll('thead th')];
      const outer = box.getBoundingClientRect();
      const left = outer.left + box.clientLeft;
      const right = Math.min(left + box.clientWidth, heads.at(-1).getBoundingClientRect().left);
      const found = [];
      if (box.scrollLeft !== 0) found.push(`the box is scrolled by ${box.scrollLeft} px`);
      for (const column of wanted) {
        const index = heads.findIndex((th) => th.textContent.trim() === column);
        if (index < 0) { found.push(`no ${column} column`); continue; }
        for (const row of node.rows) {
          const range = document.createRange();
          range.selectNodeContents(row.cells[index]);
          const text = range.getBoundingClientRect();
          if (text.width === 0 || text.left < left - 0.5 || text.right > right + 0.5) {
            found.push(`${column} "${row.cells[index].textContent}" at ${Math.round(text.left)}..${Math.round(text.right)} px, ` +
              `the box shows ${Math.round(left)}..${Math.round(right)} px`);
          }
        }
      }
      resolve(found);
    }));
  }), columns);
}

test('the Users list shows each row\'s username, role and status in its box without scrolling', async () => {
  const role = await api('POST', '/api/roles', { name: 'regional_sales', display_name: 'Regional Sales Manager', permissions: [] });
  assert.equal(role.status, 200, JSON.stringify(role.body));
  const roles = await api('GET', '/api/roles');
  const roleId = (name) => roles.body.data.find((r) => r.name === name).id;
  for (const [username, display, roleName, active] of [
    ['maría.gonzález-ortega', 'María González Ortega', 'regional_sales', false],
    ['o\'brien', 'Seán O\'Brien "ops"', 'clerk', true],
    ['j', '', 'admin', true],
  ]) {
    const made = await api('POST', '/api/users', { username, display_name: display, password: 'user-pw-1', role_id: roleId(roleName), is_active: active });
    assert.equal(made.status, 200, JSON.stringify(made.body));
  }
  const page = await phonePage('/users');
  await page.locator('#userTableBody tr').nth(3).waitFor();
  const found = await cellsOutOfSight(page, '#userTableBody', ['Username', 'Role', 'Status']);
  await screenshot(page, 'phone-users-filled');
  await page.close();
  assert.deepEqual(found, []);
});

// Per list: its page and the name of the box it scrolls in.
const SCROLL_BOXES = [
  ['/templates', 'Report list'], ['/datasources', 'Data source list'], ['/datasets', 'Data set list'],
  ['/users', 'User list'], ['/roles', 'Role list'], ['/aliases', 'Alias list'], ['/messages', 'Message list'],
  ['/app_versions', 'App version list'],
];

test('each list\'s scroll box is named, takes the focus and scrolls sideways by the arrow keys', async () => {
  const faults = {};
  const page = await phonePage('/');
  for (const [route, name] of SCROLL_BOXES) {
    await visit(page, route);
    const found = [];
    const box = page.getByRole('region', { name, exact: true });
    if ((await box.count()) !== 1) {
      faults[route] = ['no region of that name'];
      continue;
    }
    await box.focus();
    if (!(await box.evaluate((node) => node === document.activeElement))) found.push('it takes no focus');
    const wide = await box.evaluate((node) => node.scrollWidth > node.clientWidth);
    if (wide && !found.length) {
      await page.keyboard.press('ArrowRight');
      await page.waitForFunction((node) => node.scrollLeft > 0, await box.elementHandle());
    }
    if (found.length) faults[route] = found;
  }
  await page.close();
  assert.deepEqual(faults, {});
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
