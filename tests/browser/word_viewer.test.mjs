// The Word viewer draws a filled document's paragraphs and table rows once each, in the order of
// the document as python-docx reads it, an empty first cell keeping its place.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { after, before, test } from 'node:test';
import path from 'node:path';

import { ROOT, openSite, unexpectedErrors } from './lib.mjs';
import { signedInPage } from './session.mjs';

const FIXTURES = path.join(ROOT, 'tests', 'fixtures', 'fidelity');

let site;
before(async () => { site = await openSite(); });
after(async () => { await site?.close(); });

function python(script, input) {
  return execFileSync('/usr/bin/python3', ['-c', script, FIXTURES], { input, maxBuffer: 1 << 24 });
}

// Paragraphs outside tables as "p:<text>", each table row as "row:" and its cells' texts
// (a cell's paragraphs joined by blanks).
const READ_DOCX = `
import docx, docx.table, docx.text.paragraph, io, json, sys
d = docx.Document(io.BytesIO(sys.stdin.buffer.read()))
out = []
for child in d.element.body.iterchildren():
    if child.tag.endswith('}p'):
        text = docx.text.paragraph.Paragraph(child, d).text.strip()
        if text: out.append('p:' + text)
    elif child.tag.endswith('}tbl'):
        for row in docx.table.Table(child, d).rows:
            out.append('row:' + '|'.join(' '.join(p.text for p in c.paragraphs) for c in row.cells))
print(json.dumps(out))`;

test('every table cell is drawn once, in the order of the document', async () => {
  const bytes = python(`import sys; sys.path.insert(0, sys.argv[1])
import make_fidelity_fixtures as f; sys.stdout.buffer.write(f.table_docx('Before'))`);
  const form = new FormData();
  form.append('name', 'Word table');
  form.append('file', new Blob([bytes]), 'table.docx');
  const uploaded = await fetch(`${site.server.url}/api/templates/upload`,
    { method: 'POST', headers: { Authorization: `Bearer ${site.admin.token}` }, body: form });
  assert.equal(uploaded.status, 200, await uploaded.clone().text());

  const page = await signedInPage(site, '/templates');
  await page.waitForSelector('#tplTableBody a.tpl-name-link:text-is("Word table")');
  const [answer] = await Promise.all([page.waitForResponse('**/api/reports/run'),
    page.click('#tplTableBody a.tpl-name-link:text-is("Word table")')]);
  const run = (await answer.json()).data;
  await page.waitForSelector('#viewerModal.show #viewerBody .viewer-word');
  const drawn = await page.$$eval('#viewerBody .viewer-word > *', (nodes) => nodes.map((node) => {
    if (node.tagName === 'TABLE') return 'row:' + [...node.querySelectorAll('td')].map((td) => td.textContent).join('|');
    return node.tagName === 'P' ? 'p:' + node.textContent : node.tagName.toLowerCase();
  }));

  const output = await fetch(site.server.url + run.download_url,
    { headers: { Authorization: `Bearer ${site.admin.token}` } });
  assert.equal(output.status, 200);
  const read = JSON.parse(python(READ_DOCX, Buffer.from(await output.arrayBuffer())).toString());
  assert.deepEqual(read, ['p:Before', 'row:a|b|c', 'row:|e|f g', 'p:After']);
  assert.deepEqual(drawn, read);
  assert.deepEqual(unexpectedErrors(page), []);
  await page.close();
});
