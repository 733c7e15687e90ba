// The first screen's rows read from the start of the run answer's sheet HTML: each text in its
// column past merged ranges, spills and hidden columns; anything not written as the server
// writes it gives null, so the viewer reads the workbook instead.
import assert from 'node:assert/strict';
import path from 'node:path';
import { createRequire } from 'node:module';
import { test } from 'node:test';

import { ROOT } from './lib.mjs';

globalThis.window = {};
createRequire(import.meta.url)(path.join(ROOT, 'web', 'joined', 'templates', 'sheet_reading.js'));
const { answerRows } = globalThis.window.sheetStart;

const OPEN = '<div style="overflow:auto"><table style="width:276px"><colgroup><col style="width:69px"></colgroup><tbody>';
// The raw JSON text of the string's start, as the run answer carries it.
const raw = (html) => JSON.stringify(html).slice(0, -1);

test('texts keep their columns past merges, spills and hidden columns; other markup gives null', () => {
  const merged = [{ min_row: 1, min_col: 1, max_row: 2, max_col: 1 }];
  const cases = [
    { name: 'merged header, hidden column, a spill, escapes, a height, a cut last row',
      html: `${OPEN}<tr><th rowspan="2" style="">Région</th><th style="font-weight:bold">"Amount"</th>`
        + '<th style="display:none"></th><th style="">Extra</th></tr>'
        + '<tr style="height:30px"><td colspan="3" style="">A &lt;b&gt; &amp; c</td></tr>'
        + '<tr><td style="">north</td><td style="">10.5</td><td style="display:none"></td><td style=""></td></tr><tr><td',
      cols: 4, merges: merged,
      expected: { texts: ['Région', '"Amount"', '', 'Extra', '', 'A <b> & c', '', '', 'north', '10.5', '', ''],
        heights: [0, 22.5, 0] } },
    { name: 'a merge across columns in a later row',
      html: `${OPEN}<tr><th style="">a</th><th style="">b</th><th style="">c</th></tr>`
        + '<tr><td colspan="2" style="">wide</td><td style="">z</td></tr>',
      cols: 3, merges: [{ min_row: 2, min_col: 1, max_row: 2, max_col: 2 }],
      expected: { texts: ['a', 'b', 'c', 'wide', '', 'z'], heights: [0, 0] } },
    { name: 'a cell written otherwise', html: `${OPEN}<tr><td class="x">a</td></tr>`, cols: 1, merges: [], expected: null },
    { name: 'no table body', html: '<div><table><tr><td style="">a</td></tr>', cols: 1, merges: [], expected: null },
    { name: 'no whole row', html: `${OPEN}<tr><td style="">a</td>`, cols: 1, merges: [], expected: null },
  ];
  for (const c of cases) assert.deepEqual(answerRows(raw(c.html), c.cols, c.merges), c.expected, c.name);
  assert.equal(answerRows(undefined, 2, []), null, 'no text');
  assert.equal(answerRows('{"x":1}', 2, []), null, 'not a string');
  assert.equal(answerRows(raw(`${OPEN}<tr><td style="">a</td></tr>`), 0, []), null, 'no columns');
});
