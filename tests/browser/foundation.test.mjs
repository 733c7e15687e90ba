// The built-in libraries and the privacy page as a real browser sees them.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { ROOT, openPage, openSite, screenshot, unexpectedErrors } from './lib.mjs';

const XLSX = createRequire(path.join(ROOT, 'web', 'package.json'))('@e965/xlsx');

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
<p style="color: rgb(200, 30, 30)"><img id="icon" src="/static/icons/chart_pie.svg" width="48">
<span id="masked" style="display:inline-block;width:48px;height:48px;background:currentColor;
  -webkit-mask:url(/static/icons/database.svg) center/contain no-repeat"></span></p>
<script src="/static/js/bootstrap.bundle.min.js"></script>
<script src="/static/js/xlsx.full.min.js"></script>
</body></html>`;

test('served Bootstrap, Font Awesome and the sheet library load and render', async () => {
  const page = await openPage(site.browser);
  // Without motion the button has no colour transition that a busy machine could be read inside.
  await page.emulateMedia({ reducedMotion: 'reduce' });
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
    icon: { complete: document.getElementById('icon').complete,
      naturalWidth: document.getElementById('icon').naturalWidth,
      height: document.getElementById('icon').getBoundingClientRect().height },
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
  assert.ok(state.icon.complete && state.icon.naturalWidth > 0 && state.icon.height > 0,
    JSON.stringify(state.icon));
  await screenshot(page, 'foundation-libraries');
  assert.deepEqual(unexpectedErrors(page), []);
  await page.close();
});

for (const [query, title, heading, shot] of [
  ['', 'Privacy Policy - Tabulon Online', 'Contact Us', 'privacy-en'],
  ['?lang=zh', '隐私政策 - Tabulon Online', '联系我们', 'privacy-zh'],
]) {
  test(`the privacy page${query} renders without console errors`, async () => {
    const page = await openPage(site.browser);
    const requests = [];
    page.on('request', (request) => requests.push(request.url()));
    await page.goto(`${site.server.url}/privacy${query}`);
    assert.equal(await page.title(), title);
    assert.equal(await page.locator('nav.navbar .title').textContent(), 'Tabulon Online');
    assert.equal(await page.locator('.card .prose h2').last().textContent(), heading);
    const card = await page.locator('.card').boundingBox();
    assert.ok(card.width > 300 && card.height > 300, JSON.stringify(card));
    assert.equal(await page.evaluate(() => getComputedStyle(document.querySelector('nav.navbar'))
      .backgroundColor), 'rgb(68, 114, 196)');
    // Self-contained: the page itself is the only request, apart from the browser's site icon.
    assert.deepEqual(requests.filter((url) => !url.endsWith('/favicon.ico')),
      [`${site.server.url}/privacy${query}`]);
    await screenshot(page, shot);
    assert.deepEqual(unexpectedErrors(page), []);
    await page.close();
  });
}

// A report template made here, run by the server over a SQLite source, its output read back by
// the served sheet library inside the page.
async function serverMadeWorkbook() {
  const { server, admin } = site;
  const token = admin.token;
  const sourceFile = path.join(server.dataDir, 'empty-source.db');
  fs.writeFileSync(sourceFile, '');
  const source = await server.api('POST', '/api/datasources',
    { token, json: { name: 'literals', db_type: 'sqlite', file_path: sourceFile } });
  assert.equal(source.status, 200, JSON.stringify(source.body));
  const dataset = await server.api('POST', '/api/datasets', { token, json: {
    datasource_id: source.body.data.id, name: 'sales',
    query_sql: "SELECT 'north' AS region, 10 AS amount UNION ALL SELECT 'south', 20.5" } });
  assert.equal(dataset.status, 200, JSON.stringify(dataset.body));

  const sheet = XLSX.utils.aoa_to_sheet([['Sales'], ['Region', 'Amount'], ['{% sales vfill %}']]);
  const book = XLSX.utils.book_new();
  XLSX.utils.book_append_sheet(book, sheet, 'Report');
  const template = XLSX.write(book, { type: 'buffer', bookType: 'xlsx' });
  const form = new FormData();
  form.append('name', 'Sheet check');
  form.append('file', new Blob([template]), 'Sales.xlsx');
  const uploaded = await fetch(`${server.url}/api/templates/upload`,
    { method: 'POST', headers: { Authorization: `Bearer ${token}` }, body: form });
  const uploadBody = await uploaded.json();
  assert.equal(uploaded.status, 200, JSON.stringify(uploadBody));
  const run = await server.api('POST', '/api/reports/run',
    { token, json: { template_id: uploadBody.data.id, param_values: {} } });
  assert.equal(run.status, 200, JSON.stringify(run.body));
  return run.body.data.download_url;
}

test('the served sheet library reads a workbook the server made', async () => {
  const downloadUrl = await serverMadeWorkbook();
  const page = await openPage(site.browser);
  await page.goto(`${site.server.url}/privacy`);
  await page.setContent('<script src="/static/js/xlsx.full.min.js"></script>', { waitUntil: 'load' });
  const rows = await page.evaluate(async ([url, token]) => {
    const answer = await fetch(url, { headers: { Authorization: `Bearer ${token}` } });
    const book = XLSX.read(await answer.arrayBuffer(), { type: 'array' });
    return { names: book.SheetNames,
      rows: XLSX.utils.sheet_to_json(book.Sheets[book.SheetNames[0]], { header: 1 }) };
  }, [downloadUrl, site.admin.token]);
  assert.deepEqual(rows, { names: ['Report'],
    rows: [['Sales'], ['Region', 'Amount'], ['north', 10], ['south', 20.5]] });
  assert.deepEqual(unexpectedErrors(page), []);
  await page.close();
});
