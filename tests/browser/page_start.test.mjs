// How a page starts while its scripts and the caller's /api/auth/me are still on their way: a
// button clicked as soon as it is painted does what it is for once the page can, and a list page
// asks for everything its list needs at once, not each request after the last was answered.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { openSite, openPage, storeToken, unexpectedErrors, dialogOpenedBy } from './lib.mjs';

let site;

before(async () => {
  site = await openSite();
});

after(async () => {
  await site?.close();
});

// A promise and the function that settles it.
function deferred() {
  let resolve;
  const promise = new Promise((done) => { resolve = done; });
  return { promise, resolve };
}

// Holds every request that `held` picks until release() is called; `asked` resolves per path once
// the page has sent it.
async function holding(page, held, paths = []) {
  const waiting = [];
  const asked = new Map(paths.map((p) => [p, deferred()]));
  let released = false;
  await page.route((url) => held(url.pathname), async (route) => {
    asked.get(new URL(route.request().url()).pathname)?.resolve();
    if (released) await route.continue();
    else waiting.push(route);
  });
  return {
    asked: (p) => asked.get(p).promise,
    release: async () => {
      released = true;
      for (const route of waiting.splice(0)) await route.continue();
    },
  };
}

// Opens `path` signed in as the admin, with /api/auth/me (and what `also` picks) held back, and
// resolves once the page has painted its first frame.
async function paintedWithCallerHeld(path, also, paths = []) {
  const page = await openPage(site.browser);
  await storeToken(page, site.server, site.admin.token);
  const hold = await holding(page, (p) => p === '/api/auth/me' || also(p), paths);
  await page.goto(site.server.url + path, { waitUntil: 'commit' });
  await page.waitForFunction(() => performance.getEntriesByType('paint').length > 0);
  return { page, hold };
}

// Per page: the button clicked at once, before its scripts have arrived, and the dialog it opens
// (or the request it sends) once they have.
const EARLY_CLICKS = [
  ['/users', '#newUserBtn', { dialog: 'userModal' }],
  ['/roles', '#newRoleBtn', { dialog: 'roleModal' }],
  ['/templates', '#uploadBtn', { dialog: 'uploadModal' }],
  ['/report_groups', '#newGroupBtn', { dialog: 'editModal' }],
  ['/messages', '#sendMsgBtn', { dialog: 'editModal' }],
  ['/', '#exportButton', { request: '/api/tbn/export' }],
];

for (const [path, button, effect] of EARLY_CLICKS) {
  test(`${path}: ${button} clicked as soon as it is painted, before the scripts and the caller, is not lost`,
    { timeout: 60000 }, async () => {
      // The page's scripts are held back too, as a slow line would: the click comes first.
      const { page, hold } = await paintedWithCallerHeld(path, (p) => p.startsWith('/static/js/'));
      try {
        const press = async () => {
          await page.click(button);
          await hold.release();
        };
        if (effect.dialog) {
          await dialogOpenedBy(page, effect.dialog, press);
        } else {
          await Promise.all([
            page.waitForRequest((r) => new URL(r.url()).pathname === effect.request && r.method() === 'POST'),
            press(),
          ]);
        }
        assert.deepEqual(unexpectedErrors(page), []);
      } finally {
        await page.close();
      }
    });
}

// Per list page: the requests its list needs, all sent while none of them (nor the caller) is
// answered yet.
const LIST_REQUESTS = [
  ['/templates', ['/api/report_groups', '/api/icons', '/api/templates']],
  ['/users', ['/api/roles', '/api/users']],
];

for (const [path, lists] of LIST_REQUESTS) {
  test(`${path} sends ${lists.join(', ')} and /api/auth/me at once`, { timeout: 60000 }, async () => {
    const { page, hold } = await paintedWithCallerHeld(path, (p) => lists.includes(p), [...lists]);
    try {
      await Promise.all(lists.map((p) => hold.asked(p)));
      await Promise.all([
        ...lists.map((p) => page.waitForResponse((r) => new URL(r.url()).pathname === p && r.ok())),
        hold.release(),
      ]);
      if (path === '/users') {
        await page.locator(`#userTableBody tr:has(td:text-is("${site.admin.username}"))`).waitFor();
      }
      assert.deepEqual(unexpectedErrors(page), []);
    } finally {
      await page.close();
    }
  });
}
