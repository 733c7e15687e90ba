// The helpers every page script shares: the one request with its answer shapes and failures,
// and the dialog open and close that a still-running Bootstrap fade cannot swallow.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { ROOT, openSite, screenshot, unexpectedErrors } from './lib.mjs';
import { signedInPage } from './session.mjs';

let site;
before(async () => { site = await openSite(); });
after(async () => { await site?.close(); });

const PROBES = {
  ok: { status: 200, contentType: 'application/json', body: '{"data":[1,2]}' },
  empty: { status: 200, contentType: 'application/json', body: '' },
  garbled: { status: 200, contentType: 'application/json', body: '{"data":' },
  refused: { status: 409, contentType: 'application/json', body: '{"detail":"<b>taken</b>"}' },
  plain: { status: 500, contentType: 'text/plain', body: 'oops' },
  nodetail: { status: 422, contentType: 'application/json', body: '{"detail":""}' },
};

test('one request gives the status and the parsed answer; refusals read as the server or the status says', async () => {
  const page = await signedInPage(site, '/report_groups');
  await page.route('**/api/probe/*', (route) => route.fulfill(PROBES[route.request().url().split('/').pop()]));
  const seen = await page.evaluate(async (names) => {
    const kit = window.pageKit;
    const rows = {};
    for (const name of names) {
      const answer = await kit.request('/api/probe/' + name);
      let checked;
      try { checked = { value: kit.ensureOk(answer) }; } catch (e) { checked = { error: e.message }; }
      let shell;
      try { shell = { value: await window.apiFetch('/api/probe/' + name) }; } catch (e) { shell = { error: e.message }; }
      rows[name] = { answer, checked, shell };
    }
    return rows;
  }, Object.keys(PROBES));
  const none = undefined;
  assert.deepEqual(seen, {
    ok: { answer: { ok: true, status: 200, data: { data: [1, 2] } }, checked: { value: { data: [1, 2] } },
      shell: { value: { data: [1, 2] } } },
    empty: { answer: { ok: true, status: 200, data: {} }, checked: { value: {} }, shell: { value: none } },
    garbled: { answer: { ok: true, status: 200, data: {} }, checked: { value: {} }, shell: { value: none } },
    refused: { answer: { ok: false, status: 409, data: { detail: '<b>taken</b>' } },
      checked: { error: '<b>taken</b>' }, shell: { error: '<b>taken</b>' } },
    plain: { answer: { ok: false, status: 500, data: {} }, checked: { error: 'Request failed (500)' },
      shell: { error: 'Request failed (500)' } },
    nodetail: { answer: { ok: false, status: 422, data: { detail: '' } }, checked: { error: 'Request failed (422)' },
      shell: { error: 'Request failed (422)' } },
  });

  // The one request goes through the shell's wrapper: it is signed, and a 401 signs the visitor out.
  let authorization = null;
  await page.route('**/api/probe-signed', (route) => {
    authorization = route.request().headers().authorization;
    return route.fulfill({ status: 401, contentType: 'application/json', body: '{"detail":"expired"}' });
  });
  await Promise.all([page.waitForURL(`${site.server.url}/login`),
    page.evaluate(() => { window.pageKit.request('/api/probe-signed'); })]);
  assert.equal(authorization, `Bearer ${site.admin.token}`);
  assert.equal(await page.evaluate(() => localStorage.getItem('tabulon_token')), null);
  await page.close();
});

test('a request off the page\'s thread answers as the page\'s own, and a cut answer is taken from its start', async () => {
  const page = await signedInPage(site, '/report_groups');
  const bodies = {
    ...Object.fromEntries(Object.entries(PROBES).map(([name, probe]) => [name, probe])),
    // The cut's text first stands where the text before it cannot be closed.
    cut: { status: 200, contentType: 'application/json',
      body: `{"data":{"list":[1,{"q":0,"h":5}],"f":{"s":2,"h":"${'x'.repeat(300000)}"},"rows":[1]}}` },
    uncut: { status: 200, contentType: 'application/json', body: '{"data":{"f":{"s":2}}}' },
    refusedCut: { status: 409, contentType: 'application/json', body: '{"detail":"no","x":{"y":1,"h":2}}' },
  };
  await page.route('**/api/probe/*', (route) => route.fulfill(bodies[route.request().url().split('/').pop()]));
  const seen = await page.evaluate(async (names) => {
    const kit = window.pageKit;
    const cut = { at: ',"h":', close: '}}}' };
    const rows = {};
    for (const name of names) {
      rows[name] = { mine: await kit.request('/api/probe/' + name), off: await kit.requestOffThread('/api/probe/' + name, undefined, cut) };
    }
    return rows;
  }, Object.keys(bodies));
  for (const name of Object.keys(PROBES)) assert.deepEqual(seen[name].off, seen[name].mine, name);
  assert.deepEqual(seen.cut.off, { ok: true, status: 200, data: { data: { list: [1, { q: 0, h: 5 }], f: { s: 2 } } } });
  assert.deepEqual(seen.uncut.off, seen.uncut.mine);
  assert.deepEqual(seen.refusedCut.off, { ok: false, status: 409, data: { detail: 'no', x: { y: 1, h: 2 } } });

  // With `also`, the text after the cut goes along up to its count-th mark, or to the body's end.
  const rows = '"<tr>a</tr><tr>b\\"</tr><tr>c</tr>"';
  await page.route('**/api/probe-also', (route) => route.fulfill({ status: 200, contentType: 'application/json',
    body: `{"data":{"f":{"s":2,"h":${rows}},"rows":[1]}}` }));
  const extras = await page.evaluate(async () => {
    const out = {};
    for (const count of [1, 2, 3, 9]) {
      const cut = { at: ',"h":', close: '}}}', also: { until: '</tr>', count } };
      out[count] = await window.pageKit.requestOffThread('/api/probe-also', undefined, cut);
    }
    return out;
  });
  const expected = { 1: '"<tr>a</tr>', 2: '"<tr>a</tr><tr>b\\"</tr>', 3: '"<tr>a</tr><tr>b\\"</tr><tr>c</tr>',
    9: `${rows}},"rows":[1]}}` };
  for (const [count, extra] of Object.entries(expected)) {
    assert.deepEqual(extras[count], { ok: true, status: 200, data: { data: { f: { s: 2 } } }, extra }, `count ${count}`);
  }

  let authorization = null;
  await page.route('**/api/probe-signed', (route) => {
    authorization = route.request().headers().authorization;
    return route.fulfill({ status: 401, contentType: 'application/json', body: '{"detail":"expired"}' });
  });
  await Promise.all([page.waitForURL(`${site.server.url}/login`),
    page.evaluate(() => { window.pageKit.requestOffThread('/api/probe-signed', { method: 'POST', body: '{}' }); })]);
  assert.equal(authorization, `Bearer ${site.admin.token}`);
  assert.equal(await page.evaluate(() => localStorage.getItem('tabulon_token')), null);
  await page.close();
});

test('a dialog closed while it still fades in, by the kit or its close button, closes once shown, and a kept close never shuts a later open', async () => {
  const page = await signedInPage(site, '/report_groups');
  const settled = () => page.evaluate(() => ({
    shown: [...document.querySelectorAll('.modal.show')].map((m) => m.id),
    backdrops: document.querySelectorAll('.modal-backdrop').length,
    bodyOpen: document.body.classList.contains('modal-open'),
  }));
  // Resolves once the dialog has opened and every listener of its opening has run.
  const openedBy = async (action) => {
    await page.evaluate(() => {
      window.editorShown = false;
      document.getElementById('editModal').addEventListener('shown.bs.modal',
        () => setTimeout(() => { window.editorShown = true; }, 0), { once: true });
    });
    await action();
    await page.waitForFunction(() => window.editorShown, null, { timeout: 3000 });
  };
  const closedAgain = () => page.waitForFunction(() => !document.querySelector('.modal.show, .modal-backdrop')
    && !document.body.classList.contains('modal-open'), null, { timeout: 3000 });

  await page.evaluate(() => {
    const editor = window.pageKit.dialog('editModal');
    editor.show();
    editor.hide();
  });
  await page.waitForSelector('#editModal', { state: 'hidden' });
  await closedAgain();
  assert.deepEqual(await settled(), { shown: [], backdrops: 0, bodyOpen: false });

  // The close button pressed while the dialog still fades in, which Bootstrap alone ignores,
  // closes it once it has opened.
  await page.evaluate(() => {
    document.getElementById('newGroupBtn').click();
    document.querySelector('#editModal .btn-close').click();
  });
  await closedAgain();
  assert.deepEqual(await settled(), { shown: [], backdrops: 0, bodyOpen: false });

  // A close asked of a closed dialog is not kept for the next opening, by the page's button or the kit.
  await page.evaluate(() => window.pageKit.dialog('editModal').hide());
  await openedBy(() => page.click('#newGroupBtn'));
  assert.deepEqual(await settled(), { shown: ['editModal'], backdrops: 1, bodyOpen: true });
  await screenshot(page, 'page-kit-dialog');
  await page.click('#editModal .btn-close');
  await closedAgain();

  // An open after a close that is still waiting wins: the dialog stays up.
  await openedBy(() => page.evaluate(() => {
    const editor = window.pageKit.dialog('editModal');
    editor.show();
    editor.hide();
    editor.show();
  }));
  assert.deepEqual(await settled(), { shown: ['editModal'], backdrops: 1, bodyOpen: true });

  // An open asked while the dialog still fades out, as a visitor who is quick to pick the next
  // file asks it, opens the dialog once it has closed, with one backdrop.
  await openedBy(() => page.evaluate(() => {
    const editor = window.pageKit.dialog('editModal');
    editor.hide();
    editor.show();
  }));
  assert.deepEqual(await settled(), { shown: ['editModal'], backdrops: 1, bodyOpen: true });
  await page.click('#editModal .btn-close');
  await closedAgain();

  // Opened again between its fade and its backdrop's, the dialog still ends up once, properly.
  await openedBy(() => page.click('#newGroupBtn'));
  await page.click('#editModal .btn-close');
  await page.waitForSelector('#editModal', { state: 'hidden' });
  await page.evaluate(() => window.pageKit.dialog('editModal').show());
  await page.waitForFunction(() => document.getElementById('editModal').classList.contains('show'), null, { timeout: 3000 });
  await page.waitForFunction(() => document.querySelectorAll('.modal-backdrop.show').length === 1
    && !document.querySelector('.modal-backdrop:not(.show)'), null, { timeout: 3000 });
  assert.deepEqual(await settled(), { shown: ['editModal'], backdrops: 1, bodyOpen: true });
  assert.deepEqual(unexpectedErrors(page), []);
  await page.close();
});

test('a sending button is disabled from its click until its answer arrives; a double click sends once', async () => {
  const page = await signedInPage(site, '/report_groups');
  let release;
  const released = new Promise((resolve) => { release = resolve; });
  const sent = [];
  await page.route('**/api/probe-send', async (route) => {
    sent.push(route.request().method());
    await released;
    await route.fulfill({ status: 200, contentType: 'application/json', body: '{}' });
  });
  await page.evaluate(() => {
    const kit = window.pageKit;
    window.sendState = [];
    const button = kit.el('button', { id: 'probeSend', type: 'button', text: 'Send' });
    document.body.prepend(button);
    kit.sendingButton(button, () => kit.request('/api/probe-send', { method: 'POST' })
      .then(() => { window.sendState.push(button.disabled); }));
    const idle = kit.el('button', { id: 'probeIdle', type: 'button', text: 'Nothing' });
    document.body.prepend(idle);
    kit.sendingButton(idle, () => { window.sendState.push('idle'); });
  });
  const waiting = page.waitForRequest('**/api/probe-send');
  await page.dblclick('#probeSend');
  await waiting;
  assert.equal(await page.isDisabled('#probeSend'), true, 'disabled while the answer is awaited');
  await page.click('#probeSend', { force: true });
  release();
  await page.waitForFunction(() => !document.getElementById('probeSend').disabled);
  assert.deepEqual(sent, ['POST'], 'the double click and the click while waiting send nothing more');
  assert.deepEqual(await page.evaluate(() => window.sendState), [true], 'its own answer is handled while it is still disabled');
  // An action that sends nothing frees the button at once.
  await page.dblclick('#probeIdle');
  assert.deepEqual(await page.evaluate(() => window.sendState), [true, 'idle', 'idle']);
  assert.equal(await page.isDisabled('#probeIdle'), false);
  assert.deepEqual(unexpectedErrors(page), []);
  await page.close();
});

// The window gains the kit, the shell's published functions and, per page, only what the page's
// buttons and libraries bring; no page keeps its helpers on the window.
test('the kit and the page scripts put nothing on the window beyond the kit and the libraries', async () => {
  // Bootstrap brings its object and the event id it marks the window with.
  const libraries = ['bootstrap', 'uidEvent', 'pageKit', 'apiFetch', 'getToken', 'setToken',
    'clearToken', 'logout', 'openProfile', 'showProfileTab', 'saveProfile', 'changePassword'];
  const pages = {
    // The workbook reader, a file joined before the page's own; the sheet library is not loaded
    // with the page (its own four come once it is, below).
    '/templates': ['sheetStart'],
    '/': ['exportTBN', 'showImportTBN', 'importTBN'], '/datasources': [], '/datasets': [], '/aliases': [],
    '/users': [], '/roles': [], '/permissions': [], '/settings': [], '/report_groups': [], '/messages': [],
    '/app_versions': [],
  };
  for (const [route, own] of Object.entries(pages)) {
    const page = await signedInPage(site, route);
    const seen = await page.evaluate(() => {
      const blank = document.createElement('iframe');
      document.body.appendChild(blank);
      const plain = new Set(Object.getOwnPropertyNames(blank.contentWindow));
      const signed = window.fetch !== blank.contentWindow.fetch;
      blank.remove();
      return { added: Object.getOwnPropertyNames(window).filter((name) => !plain.has(name)).sort(), signed };
    });
    assert.deepEqual(seen, { added: [...libraries, ...own].sort(), signed: true }, route);
    assert.deepEqual(unexpectedErrors(page), [], route);
    await page.close();
  }

  // Loaded when first needed, the library comes once, whoever asks.
  const page = await signedInPage(site, '/templates');
  const loaded = await page.evaluate(async () => {
    const before = Object.getOwnPropertyNames(window);
    const asked = await Promise.all([window.sheetStart.library(), window.sheetStart.library()]);
    return {
      added: Object.getOwnPropertyNames(window).filter((name) => !before.includes(name)).sort(),
      same: asked[0] === asked[1] && asked[0] === window.XLSX,
      scripts: document.querySelectorAll('script[src*="xlsx.full.min.js"]').length,
    };
  });
  assert.deepEqual(loaded, { added: ['DO_NOT_EXPORT_CODEPAGE', 'XLSX', 'cptable', 'make_xlsx_lib'], same: true, scripts: 1 });
  assert.deepEqual(unexpectedErrors(page), []);
  await page.close();
});

// The session functions the shell publishes act on the stored token the sign-in page keeps.
test('the published session functions read, store and forget the token, and logout goes to the sign-in page', async () => {
  const page = await signedInPage(site, '/settings');
  const seen = await page.evaluate(() => {
    const stored = window.getToken();
    window.setToken('other-token');
    const replaced = [window.getToken(), localStorage.getItem('tabulon_token')];
    window.clearToken();
    const cleared = [window.getToken(), localStorage.getItem('tabulon_token')];
    window.setToken(stored);
    return { stored: stored.length > 0, replaced, cleared };
  });
  assert.deepEqual(seen, { stored: true, replaced: ['other-token', 'other-token'], cleared: ['', null] });
  await Promise.all([page.waitForURL('**/login'), page.evaluate(() => window.logout())]);
  assert.equal(await page.evaluate(() => localStorage.getItem('tabulon_token')), null);
  await page.close();
});

// Requests leave the pages only through the kit: no page script calls the browser's request
// function or the shell's published ones itself.
test('the page scripts reach the server only through the kit', () => {
  const web = path.join(ROOT, 'web');
  const scripts = ['en/static/js', 'shared/static/js', 'joined/templates'].flatMap((dir) =>
    fs.readdirSync(path.join(web, dir)).filter((name) => name.endsWith('.js')).map((name) => path.join(dir, name)));
  assert.equal(scripts.length, 13, scripts.join(' '));
  const direct = /\bfetch\s*\(|\bapiFetch\b|XMLHttpRequest|sendBeacon/;
  const calling = scripts.filter((file) => direct.test(fs.readFileSync(path.join(web, file), 'utf8')));
  assert.deepEqual(calling, []);
});
