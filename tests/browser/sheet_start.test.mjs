// The first-screen reader of a workbook: the sheet library reads the cut package as it reads the
// whole file limited to the same rows, in all the viewer takes from it (texts, row heights,
// column widths and hidden columns, the sheet's full range, the sheet names); a file the reader
// does not take gives null. Workbooks are written by openpyxl, some rewritten by zipfile.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { createRequire } from 'node:module';
import { fileURLToPath } from 'node:url';
import { after, before, test } from 'node:test';

const here = path.dirname(fileURLToPath(import.meta.url));
const root = path.resolve(here, '..', '..');
const require = createRequire(path.join(root, 'web', 'package.json'));
globalThis.XLSX = require('@e965/xlsx');
globalThis.window = globalThis;
// The reader is a file of its own, joined before the page's own part, and puts itself on window.
new Function(fs.readFileSync(path.join(root, 'web', 'joined', 'templates', 'sheet_reading.js'), 'utf8'))();

const ROWS = 120;
const MAKE = String.raw`
import re, sys, zipfile
import openpyxl
from openpyxl.styles import Font

out = sys.argv[1]

def book(rows, path):
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "Data"
    for r in range(1, rows + 1):
        for c in range(1, 7):
            ws.cell(r, c, f"t{r}-{c} é" if c % 2 else r * 1.25 + c)
        if r % 7 == 0:
            ws.row_dimensions[r].height = 30
    ws.cell(5, 2).font = Font(bold=True)
    ws.cell(5, 2).number_format = "#,##0.00"
    ws.cell(3, 1, "a long text that runs over the next cells")
    ws.merge_cells("B10:D12")
    ws.merge_cells(f"A{rows - 2}:C{rows - 1}")
    ws.cell(rows, 1).hyperlink = "http://example.invalid/"
    ws.column_dimensions["C"].hidden = True
    ws.column_dimensions["B"].width = 30
    wb.create_sheet("Second")["A1"] = "second"
    wb.save(path)

def rewrite(source, path, method, change=lambda name, data: data):
    with zipfile.ZipFile(source) as zin, zipfile.ZipFile(path, "w", method) as zout:
        for item in zin.infolist():
            zout.writestr(item.filename, change(item.filename, zin.read(item.filename)))

def prefixed(name, data):
    if not name.startswith("xl/worksheets/"):
        return data
    text = data.decode()
    text = re.sub(r"<(/?)(?!\?)([A-Za-z]+)", r"<\1x:\2", text)
    text = text.replace('xmlns="', 'xmlns:x="', 1)
    return text.encode()

book(500, f"{out}/long.xlsx")
book(40, f"{out}/short.xlsx")
rewrite(f"{out}/long.xlsx", f"{out}/stored.xlsx", zipfile.ZIP_STORED)
rewrite(f"{out}/long.xlsx", f"{out}/prefixed.xlsx", zipfile.ZIP_DEFLATED, prefixed)

# Formula cells as a filled workbook and other writers store them, with and without values.
FORMULA_CELLS = (
    '<row r="1"><c r="A1"><f>SUM(B1:B2)</f></c><c r="B1"><v>4</v></c></row>'
    '<row r="2"><c r="A2"><f>B1</f><v></v></c><c r="B2"><v>0</v></c></row>'
    '<row r="3"><c r="A3"><f>B2*2</f><v>0</v></c><c r="B3" s="0"/></row>'
    '<row r="4"><c r="A4" t="str"><f>"x"&amp;"y"</f><v>xy</v></c></row>'
    '<row r="5"><c r="A5" t="n"><f>B9</f></c></row>'
    '<row r="6"><c r="A6"><f t="shared" ref="A6:A7" si="0">B6+1</f></c></row>'
    '<row r="7"><c r="A7"><f t="shared" si="0"/></c></row>'
)

def formulas(name, data):
    if name != "xl/worksheets/sheet1.xml":
        return data
    return re.sub(r"<sheetData>.*</sheetData>|<sheetData/>", "<sheetData>" + FORMULA_CELLS + "</sheetData>",
                  data.decode(), flags=re.S).encode()

plain = openpyxl.Workbook()
plain.active["A1"] = "placeholder"
plain.save(f"{out}/plain.xlsx")
rewrite(f"{out}/plain.xlsx", f"{out}/formulas.xlsx", zipfile.ZIP_DEFLATED, formulas)
rewrite(f"{out}/formulas.xlsx", f"{out}/formulas-prefixed.xlsx", zipfile.ZIP_DEFLATED, prefixed)
`;

let dir;
before(() => {
  dir = fs.mkdtempSync(path.join(os.tmpdir(), 'tbn-sheet-start-'));
  execFileSync('/usr/bin/python3', ['-c', MAKE, dir]);
});
after(() => { if (dir) fs.rmSync(dir, { recursive: true, force: true }); });

function bytesOf(name) {
  const file = fs.readFileSync(path.join(dir, name));
  return file.buffer.slice(file.byteOffset, file.byteOffset + file.length);
}

const READ = { type: 'array', cellStyles: true, dense: true, sheetRows: ROWS };

// What the viewer takes from a read workbook.
function seen(book) {
  return book.SheetNames.map((name) => {
    const sheet = book.Sheets[name];
    const range = XLSX.utils.decode_range(sheet['!ref']);
    const texts = [];
    for (let r = 0; r <= range.e.r; r += 1) {
      const row = (sheet['!data'] || [])[r] || [];
      texts.push(row.map((cell) => (cell ? [cell.w, cell.v, cell.f] : null)));
    }
    return { name, ref: sheet['!ref'], fullref: sheet['!fullref'], cols: sheet['!cols'], rows: sheet['!rows'], texts };
  });
}

test('the cut package reads as the whole file limited to the first rows', async () => {
  for (const [name, cut] of [['long.xlsx', true], ['stored.xlsx', true], ['prefixed.xlsx', true], ['short.xlsx', false]]) {
    const bytes = bytesOf(name);
    const start = await window.sheetStart.firstRows(bytes, ROWS);
    assert.ok(start, `${name}: read`);
    const whole = seen(XLSX.read(new Uint8Array(bytes), READ));
    assert.deepEqual(seen(XLSX.read(start, READ)), whole, name);
    const sheet = whole[0];
    const part = XLSX.CFB.read(start, { type: 'array' }).FileIndex.find((f) => f.name === 'sheet1.xml');
    const xml = new TextDecoder().decode(part.content);
    assert.equal(/<(x:)?row r="121"/.test(xml), false, `${name}: rows past the first screen left out`);
    if (cut) {
      assert.equal(sheet.fullref, 'A1:F500', name);
      assert.equal(sheet.texts.length, ROWS, name);
      assert.equal(sheet.texts[ROWS - 1][0][1], `t${ROWS}-1 é`, name);
      assert.ok(sheet.cols[2].hidden && sheet.rows[6].hpt === 30, name);
    } else {
      assert.equal(sheet.fullref, undefined, name);
      assert.equal(sheet.texts.length, 40, name);
    }
  }
});

test('a file the reader does not take gives null', async () => {
  const long = new Uint8Array(bytesOf('long.xlsx'));
  const damaged = long.slice();
  // The central directory's offset in its end record, pointed past the file.
  const end = damaged.length - 22;
  damaged[end + 16] = 0xff;
  damaged[end + 17] = 0xff;
  damaged[end + 18] = 0xff;
  damaged[end + 19] = 0x7f;
  for (const [what, bytes] of [['not a zip', new TextEncoder().encode('plain text, no archive').buffer],
    ['empty', new ArrayBuffer(0)], ['damaged directory', damaged.buffer],
    ['cut short', long.slice(0, long.length >> 1).buffer]]) {
    assert.equal(await window.sheetStart.firstRows(bytes, ROWS), null, what);
  }
});

// A cell's text as the viewer gives it: the formatted text, else the value, else "= " and the formula.
function shownText(cell) {
  if (!cell) return '';
  if (cell.w !== undefined && cell.w !== null && String(cell.w) !== '') return String(cell.w);
  if (cell.v !== undefined && cell.v !== null && String(cell.v) !== '') return String(cell.v);
  return cell.f ? `= ${cell.f}` : '';
}

function firstColumn(book) {
  return (book.Sheets[book.SheetNames[0]]['!data'] || []).map((row) => shownText(row && row[0]));
}

test('a formula stored without its value reads as its formula, one with a value as the value', async () => {
  const plain = ['= SUM(B1:B2)', '= B1', '0', 'xy', '= B9', '= B6+1', '= B7+1'];
  // Under a prefix the library itself finds no shared formula in a cell that only refers to one.
  const cases = [['formulas.xlsx', plain], ['formulas-prefixed.xlsx', [...plain.slice(0, 6), '']]];
  for (const [name, expected] of cases) {
    const bytes = new Uint8Array(bytesOf(name));
    assert.equal(firstColumn(XLSX.read(bytes, READ))[0], '0', `${name}: the library alone reads 0`);
    assert.deepEqual(firstColumn(XLSX.read(window.sheetStart.packageMarked(bytes), READ)), expected, `${name}: whole`);
    assert.deepEqual(firstColumn(window.sheetStart.readWithFormulas(bytes, READ)), expected, `${name}: read`);
    const start = await window.sheetStart.firstRows(bytes.buffer, ROWS);
    assert.deepEqual(firstColumn(XLSX.read(start, READ)), expected, `${name}: first rows`);
  }
  // Without any formula the bytes are handed back as they came, and so is what is no package.
  const long = new Uint8Array(bytesOf('long.xlsx'));
  assert.equal(window.sheetStart.packageMarked(long), long);
  const text = new TextEncoder().encode('plain text, no archive');
  assert.equal(window.sheetStart.packageMarked(text), text);
});
