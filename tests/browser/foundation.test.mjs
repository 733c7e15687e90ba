// The built-in libraries and the privacy page as a real browser sees them.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';

import { openPage, openSite, screenshot, unexpectedErrors } from './lib.mjs';

let site;
before(async () => { site = await openSite(); });
after(async () => { await site?.close(); });

const LIBRARY_PAGE = `<!DOCTYPE html><html><head>
<link rel="stylesheet" href="/static/css/bootstrap.min.css">
<link rel="stylesheet" href="/static/css/all.min.css">
</head><body class="p-3">
<button id="btn" class="btn btn-primary">Bootstrap</button>
<p><i id="solid" class="fas fa-cog"></i> <i id="home" class="fas fa-home"></i>
<i id="regular" class="far fa-envelope"></i> <i id="brand" class="fab fa-github"></i></p>
<script src="/static/js/bootstrap.bundle.min.js"></script>
<script src="/static/js/xlsx.full.min.js"></script>
</body></html>`;

test('served Bootstrap, Font Awesome and the sheet library load and render', async () => {
  const page = await openPage(site.browser);
  await page.goto(`${site.server.url}/privacy`);
  await page.setContent(LIBRARY_PAGE, { waitUntil: 'load' });
  await page.evaluate(() => document.fonts.ready);

  const state = await page.evaluate(() => ({
    bootstrap: typeof window.bootstrap?.Modal,
    sheetVersion: window.XLSX?.version,
    buttonColour: getComputedStyle(document.getElementById('btn')).backgroundColor,
    glyphs: ['solid', 'home', 'regular', 'brand'].map((id) => {
      const before = getComputedStyle(document.getElementById(id), '::before');
      const box = document.getElementById(id).getBoundingClientRect();
      return { id, content: before.content, family: before.fontFamily,
        width: box.width, height: box.height };
    }),
    fontsLoaded: [...document.fonts].filter((f) => f.status === 'loaded').map((f) => f.family),
  }));
  assert.equal(state.bootstrap, 'function');
  assert.equal(state.sheetVersion, '0.20.3');
  assert.equal(state.buttonColour, 'rgb(13, 110, 253)');
  for (const glyph of state.glyphs) {
    assert.notEqual(glyph.content, 'none', glyph.id);
    assert.ok(glyph.width > 0 && glyph.height > 0, JSON.stringify(glyph));
  }
  assert.ok(state.fontsLoaded.some((family) => family.includes('Font Awesome 6 Free')),
    JSON.stringify(state.fontsLoaded));
  assert.ok(state.fontsLoaded.some((family) => family.includes('Font Awesome 6 Brands')),
    JSON.stringify(state.fontsLoaded));
  await screenshot(page, 'foundation-libraries');
  assert.deepEqual(unexpectedErrors(page), []);
  await page.close();
});

test('the privacy page renders without console errors', async () => {
  const page = await openPage(site.browser);
  await page.goto(`${site.server.url}/privacy`);
  assert.equal(await page.title(), 'Privacy Policy - Tabulon Online');
  assert.equal(await page.locator('nav.navbar .title').textContent(), 'Tabulon Online');
  await screenshot(page, 'privacy-en');
  assert.deepEqual(unexpectedErrors(page), []);
  await page.close();
});
