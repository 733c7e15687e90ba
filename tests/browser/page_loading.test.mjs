// How the pages load. What a visit costs on the network: the browser talks to the server through a
// loopback proxy that logs every request reaching it, so a file the browser takes from its own
// cache never shows. A second visit to Reports asks for the page (revalidated) and its API answers
// only, its sheet library included; every page asks who is signed in once; and the cut style
// sheets the pages load give every element the style that the whole libraries give it.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import http from 'node:http';
import { openSite, openPage, storeToken, unexpectedErrors, openDemoViewer, PHONE } from './lib.mjs';

let site;
let proxy;

// A proxy on a free loopback port in front of `target`; `log` lists each request it passed on,
// with the status of the server's answer, in the order the answers came.
function loggingProxy(target) {
  const log = [];
  const server = http.createServer((request, response) => {
    const upstream = http.request(new URL(request.url, target),
      { method: request.method, headers: request.headers }, (answer) => {
        log.push({ method: request.method, path: request.url, status: answer.statusCode });
        response.writeHead(answer.statusCode, answer.rawHeaders);
        answer.pipe(response);
      });
    upstream.on('error', () => response.destroy());
    request.pipe(upstream);
  });
  return new Promise((resolve) => {
    server.listen(0, '127.0.0.1', () => resolve({
      url: `http://127.0.0.1:${server.address().port}`,
      log,
      close: () => new Promise((done) => {
        server.closeAllConnections();
        server.close(done);
      }),
    }));
  });
}

before(async () => {
  site = await openSite();
  proxy = await loggingProxy(site.server.url);
});

after(async () => {
  await proxy?.close();
  await site?.close();
});

// Resolves once the page is loaded with its fonts, the navigation bar shows who is signed in
// and no request of the page is still open.
async function settled(page, open) {
  const pending = new Set();
  let quiet = null;
  const check = () => {
    if (pending.size === 0 && quiet) quiet();
  };
  const started = (request) => pending.add(request);
  const ended = (request) => {
    pending.delete(request);
    check();
  };
  page.on('request', started);
  page.on('requestfinished', ended);
  page.on('requestfailed', ended);
  try {
    await open();
    await page.waitForFunction(() => document.readyState === 'complete');
    await page.evaluate(() => document.fonts.ready.then(() => undefined));
    await page.waitForFunction((name) => document.getElementById('navUser')?.textContent === name,
      site.admin.username);
    await new Promise((resolve) => {
      quiet = resolve;
      check();
    });
  } finally {
    page.off('request', started);
    page.off('requestfinished', ended);
    page.off('requestfailed', ended);
  }
}

// Going on to the next page ends what the page left under way: a read of its own blob, or a
// list request its start sent after the navigation bar was drawn. Neither failed on the server.
function leftBehind(error) {
  return error.startsWith('failed: blob:') || /^failed: http:\/\/[^/]+\/api\//.test(error);
}

// The requests that reached the server while `action` ran and the page settled.
async function reaching(page, action) {
  const from = proxy.log.length;
  await settled(page, action);
  return proxy.log.slice(from);
}

// Resolves once the viewer's sheet library has loaded on the page, as the viewer loads it.
async function loadedSheetLibrary(page) {
  const version = await page.evaluate(() => window.sheetStart.library().then((XLSX) => XLSX.version));
  assert.equal(version, '0.20.3');
}

test('a second visit to Reports loads no built-in file from the network and revalidates only the page', async () => {
  const page = await openPage(site.browser);
  try {
    await storeToken(page, proxy, site.admin.token);
    const first = await reaching(page, async () => {
      await page.goto(`${proxy.url}/templates`);
      await page.waitForSelector('#tplTableBody a.tpl-name-link');
      await openDemoViewer(page);
      await loadedSheetLibrary(page);
    });
    // The first visit did fetch the page's files and the sheet library: what follows is no
    // artefact of a visit that loaded nothing.
    const fetched = first.filter((r) => r.path.startsWith('/static/')).map((r) => r.path.split('?')[0]);
    assert.ok(fetched.includes('/static/js/xlsx.full.min.js'), fetched.join(', '));
    assert.ok(fetched.includes('/static/css/page_bootstrap.css'), fetched.join(', '));
    await page.keyboard.press('Escape');
    await page.waitForSelector('#viewerModal', { state: 'hidden' });

    // Away to the home page and back through the navigation bar, as a user comes back.
    await settled(page, () => page.click('#navAuth a[href="/"]'));
    const second = await reaching(page, async () => {
      await page.click('#navAuth a[href="/templates"]');
      await page.waitForSelector('#tplTableBody a.tpl-name-link');
      await openDemoViewer(page);
      await loadedSheetLibrary(page);
    });
    const notApi = second.filter((r) => !r.path.startsWith('/api/'));
    assert.deepEqual(notApi, [{ method: 'GET', path: '/templates', status: 304 }],
      second.map((r) => `${r.status} ${r.path}`).join('\n'));
    assert.ok(second.some((r) => r.path === '/api/reports/run'), 'the report ran again');
    assert.deepEqual(unexpectedErrors(page), []);
  } finally {
    await page.close();
  }
});

const APP_PAGES = ['/', '/datasources', '/datasets', '/templates', '/aliases', '/users', '/roles',
  '/permissions', '/settings', '/report_groups', '/messages', '/app_versions'];

test('every page asks who is signed in once', async () => {
  const page = await openPage(site.browser);
  try {
    await storeToken(page, proxy, site.admin.token);
    for (const path of APP_PAGES) {
      const reached = await reaching(page, () => page.goto(proxy.url + path));
      const asked = reached.filter((r) => r.path === '/api/auth/me');
      assert.equal(asked.length, 1, `${path}: ${reached.map((r) => r.path).join(', ')}`);
    }
    assert.deepEqual(unexpectedErrors(page).filter((e) => !leftBehind(e)), []);
  } finally {
    await page.close();
  }
});

// The first frame of a page comes from its HTML and style sheets alone: no script of the page
// runs, and so no API request starts, before it; yet its scripts are fetched from the start,
// beside the style sheets, not once it has been painted.
test('every page fetches its scripts from the start and paints before they run', async () => {
  const page = await openPage(site.browser);
  try {
    await storeToken(page, proxy, site.admin.token);
    for (const path of APP_PAGES) {
      await settled(page, () => page.goto(proxy.url + path));
      const seen = await page.evaluate(() => ({
        painted: performance.getEntriesByType('paint').map((p) => p.startTime),
        scripts: [...document.querySelectorAll('script[src]')].map((s) => new URL(s.src).pathname),
        started: performance.getEntriesByType('resource')
          .filter((r) => /^\/(static\/js|api)\//.test(new URL(r.name).pathname))
          .map((r) => ({ path: new URL(r.name).pathname, start: r.startTime })),
      }));
      assert.ok(seen.painted.length > 0, `${path}: no paint reported`);
      assert.equal(seen.scripts.length, 3, `${path}: ${seen.scripts}`);
      const firstPaint = Math.min(...seen.painted);
      const late = seen.scripts.filter((script) => !seen.started.some((r) => r.path === script && r.start < firstPaint));
      assert.deepEqual(late, [], `${path}: scripts asked for after the first paint at ${firstPaint.toFixed(1)} ms`);
      const early = seen.started.filter((r) => r.path.startsWith('/api/') && r.start < firstPaint);
      assert.deepEqual(early, [], `${path}: API requests before the first paint at ${firstPaint.toFixed(1)} ms`);
      assert.ok(seen.started.some((r) => r.path === '/api/auth/me'), `${path}: ${JSON.stringify(seen.started)}`);
    }
    assert.deepEqual(unexpectedErrors(page).filter((e) => !leftBehind(e)), []);
  } finally {
    await page.close();
  }
});

// Every element's computed style, and an icon's ::before (where its glyph is drawn). Transitions
// are stopped first: a sheet being swapped would set them off.
function computedStyles() {
  if (!document.getElementById('stillStyles')) {
    const still = document.createElement('style');
    still.id = 'stillStyles';
    still.textContent = '*,*::before,*::after{transition:none!important;animation:none!important}';
    document.head.appendChild(still);
  }
  const styles = [];
  for (const node of document.querySelectorAll('body *')) {
    const own = [getComputedStyle(node)];
    if (node.matches('[class*="fa-"]')) own.push(getComputedStyle(node, '::before'));
    const style = own.map((s) => Array.from(s, (name) => `${name}:${s.getPropertyValue(name)}`).join(';'));
    styles.push(`${node.tagName}#${node.id}.${node.className?.baseVal ?? node.className} ${style.join(' | ')}`);
  }
  return styles;
}

// The properties in which two computed styles of computedStyles() differ.
function differences(one, other) {
  const properties = (text) => new Map(text.split(/;| \| /).map((p) => p.split(/:(.*)/s)));
  const a = properties(one);
  const b = properties(other);
  return `${one.split(' ')[0]} ` + [...a].filter(([name, value]) => b.get(name) !== value)
    .map(([name, value]) => `${name}: ${value} / ${b.get(name)}`).join('; ');
}

// Puts the whole pinned sheets in the place of the pages' cut ones (or the cut ones back), in
// the same order; resolves to the number of sheets changed once they and their fonts are loaded.
function useSheets(whole) {
  const pinned = { 'page_bootstrap.css': 'bootstrap.min.css', 'page_icons.css': 'all.min.css' };
  const links = Array.from(document.querySelectorAll('link[rel="stylesheet"]'))
    .filter((link) => link.dataset.cut || pinned[new URL(link.href).pathname.split('/').pop()]);
  return Promise.all(links.map((link) => new Promise((resolve, reject) => {
    link.dataset.cut = link.dataset.cut || link.href;
    link.onload = resolve;
    link.onerror = reject;
    link.href = whole ? `/static/css/${pinned[new URL(link.dataset.cut).pathname.split('/').pop()]}`
      : link.dataset.cut;
  }))).then(() => {
    // An icon font loads once text needs it.
    void document.body.offsetHeight;
    return document.fonts.ready;
  }).then(() => links.length);
}

// The elements whose style differs between the cut sheets and the whole ones, taken on a page
// that did not change meanwhile (the cut sheets' styles are taken again after).
async function differingStyles(page, sheets) {
  for (let attempt = 0; attempt < 5; attempt += 1) {
    const cut = await page.evaluate(computedStyles);
    assert.equal(await page.evaluate(useSheets, true), sheets);
    const whole = await page.evaluate(computedStyles);
    await page.evaluate(useSheets, false);
    const again = await page.evaluate(computedStyles);
    if (again.length === cut.length && again.every((style, at) => style === cut[at])) {
      return cut.flatMap((style, at) => (style === whole[at] ? [] : [differences(style, whole[at])]));
    }
  }
  throw new Error('the page kept changing');
}

test('the cut style sheets style every element of every page as the whole libraries do', async () => {
  const page = await openPage(site.browser);
  try {
    await storeToken(page, proxy, site.admin.token);
    for (const viewport of [{ width: 1280, height: 800 }, PHONE]) {
      await page.setViewportSize(viewport);
      for (const path of ['/login', ...APP_PAGES]) {
        if (path === '/login') await page.evaluate(() => localStorage.removeItem('tabulon_token'));
        await page.goto(proxy.url + path);
        await page.waitForFunction(() => document.readyState === 'complete');
        if (path === '/login') {
          await page.evaluate((token) => localStorage.setItem('tabulon_token', token), site.admin.token);
        } else {
          await settled(page, async () => {});
        }
        const differing = await differingStyles(page, path === '/login' ? 1 : 2);
        assert.deepEqual(differing.slice(0, 3), [], `${path} at ${viewport.width}px: ${differing.length} differ`);
      }
    }
    assert.deepEqual(unexpectedErrors(page), []);
  } finally {
    await page.close();
  }
});
