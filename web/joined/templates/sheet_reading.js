// The report viewer's reading of a workbook. For its first screen, the start of the workbook: the
// package with each worksheet cut after its first rows, read by the browser's own inflate, so the
// sheet library parses a small file. All before the cut and every other part are the file's own,
// so the library reads the first rows, the columns and the sheet's range as it reads them from the
// whole file limited to those rows. Then the whole sheet's texts, read by a worker.
(function () {
  'use strict';

  var END_OF_DIRECTORY = 0x06054b50;
  var DIRECTORY_ENTRY = 0x02014b50;
  var LOCAL_HEADER = 0x04034b50;
  var WORKSHEET = /^xl\/worksheets\/[^/]+\.xml$/i;

  function u16(bytes, at) { return bytes[at] | (bytes[at + 1] << 8); }
  function u32(bytes, at) { return (u16(bytes, at) | (u16(bytes, at + 2) << 16)) >>> 0; }

  // Name, method and data of each entry, from the central directory; null for what this reader
  // does not take (zip64, encryption, methods other than stored and deflate, damaged offsets).
  function entries(bytes) {
    var end = -1;
    for (var at = bytes.length - 22; at >= Math.max(0, bytes.length - 65557); at--) {
      if (u32(bytes, at) === END_OF_DIRECTORY) { end = at; break; }
    }
    if (end < 0) return null;
    var count = u16(bytes, end + 10);
    var pos = u32(bytes, end + 16);
    if (count === 0xffff || pos === 0xffffffff) return null;
    var names = new TextDecoder();
    var out = [];
    for (var i = 0; i < count; i++) {
      if (pos + 46 > bytes.length || u32(bytes, pos) !== DIRECTORY_ENTRY) return null;
      var flags = u16(bytes, pos + 8);
      var method = u16(bytes, pos + 10);
      var size = u32(bytes, pos + 20);
      var nameLength = u16(bytes, pos + 28);
      var local = u32(bytes, pos + 42);
      var name = names.decode(bytes.subarray(pos + 46, pos + 46 + nameLength));
      pos += 46 + nameLength + u16(bytes, pos + 30) + u16(bytes, pos + 32);
      if ((flags & 1) || (method !== 0 && method !== 8) || local + 30 > bytes.length
          || u32(bytes, local) !== LOCAL_HEADER) return null;
      var start = local + 30 + u16(bytes, local + 26) + u16(bytes, local + 28);
      if (start + size > bytes.length) return null;
      out.push({ name: name, method: method, data: bytes.subarray(start, start + size) });
    }
    return out;
  }

  // Stored bytes are handed to the inflate piece by piece as it asks, so that a sheet read only
  // in part is inflated only that far. A stream of its own rather than a Blob's, which the
  // browser would read in another process.
  var PIECE = 8192;

  function stored(entry) {
    var at = 0;
    return new ReadableStream({
      pull: function (controller) {
        controller.enqueue(entry.data.subarray(at, at + PIECE));
        at += PIECE;
        if (at >= entry.data.length) controller.close();
      }
    }, { highWaterMark: 0 });
  }

  function contentStream(entry) {
    return entry.method === 0 ? stored(entry) : stored(entry).pipeThrough(new DecompressionStream('deflate-raw'));
  }

  function inflated(entry) {
    if (entry.method === 0) return Promise.resolve(entry.data);
    return new Response(contentStream(entry)).arrayBuffer().then(function (buffer) { return new Uint8Array(buffer); });
  }

  var LT = 60;
  var GT = 62;
  var SLASH = 47;

  // The name of the tag whose '<' is at `at` and whose '>' is at `end`; names are ASCII.
  function tagName(bytes, at, end) {
    var to = at + 1;
    while (to < end && bytes[to] > 32 && bytes[to] !== SLASH) to++;
    return String.fromCharCode.apply(null, bytes.subarray(at + 1, to));
  }

  function localName(name) { return name.slice(name.lastIndexOf(':') + 1); }

  // Finds, in the bytes inflated so far, the first row past `rows` (rows come in order in a
  // sheet): its offset, or -1 while it is not there yet. Tags are found in the bytes, as in
  // UTF-8 no byte of a longer character is '<' or '>'; `state` carries the scan between calls.
  function rowPast(bytes, state, rows) {
    for (var at = bytes.indexOf(LT, state.pos); at >= 0; at = bytes.indexOf(LT, at + 1)) {
      var end = bytes.indexOf(GT, at);
      if (end < 0) {
        state.pos = at;
        return -1;
      }
      if (bytes[at + 1] === SLASH) continue;
      var name = tagName(bytes, at, end);
      var local = localName(name);
      if (local === 'worksheet' || local === 'sheetData') state[local] = name;
      if (local !== 'row') continue;
      var number = /\sr\s*=\s*["'](\d+)["']/.exec(String.fromCharCode.apply(null, bytes.subarray(at, end)));
      state.seen = number ? +number[1] : state.seen + 1;
      if (state.seen > rows && state.worksheet && state.sheetData) return at;
    }
    state.pos = bytes.length;
    return -1;
  }

  // A worksheet up to its first row past `rows`, closed there; inflated only that far. What
  // follows the rows (merged ranges, links, page set-up) the viewer takes from the run's answer
  // or does not show. The whole sheet when it has no more rows.
  function sheetHead(entry, rows) {
    var reader = contentStream(entry).getReader();
    var buffer = new Uint8Array(1 << 16);
    var used = 0;
    var state = { pos: 0, seen: 0 };
    function step(read) {
      if (read.done) return buffer.subarray(0, used);
      var chunk = read.value;
      if (used + chunk.length > buffer.length) {
        var larger = new Uint8Array(Math.max(buffer.length * 2, used + chunk.length));
        larger.set(buffer.subarray(0, used));
        buffer = larger;
      }
      buffer.set(chunk, used);
      used += chunk.length;
      var cut = rowPast(buffer.subarray(0, used), state, rows);
      if (cut < 0) return reader.read().then(step);
      reader.cancel().catch(function () {});
      var close = new TextEncoder().encode('</' + state.sheetData + '></' + state.worksheet + '>');
      var out = new Uint8Array(cut + close.length);
      out.set(buffer.subarray(0, cut));
      out.set(close, cut);
      return out;
    }
    return reader.read().then(step);
  }

  // A formula cell stored without its value (as a filled workbook's are, left for the spreadsheet
  // to compute) the sheet library reads as the number 0. Marked as a formula giving text, it is
  // read with an empty value, and the viewer shows the formula. Uses nothing outside itself: it
  // also runs in the worker that reads the whole sheet.
  function valuelessMarked(bytes) {
    var formula = /<(?:[\w.-]+:)?f[\s>\/]/;
    var xml = new TextDecoder().decode(bytes);
    if (!formula.test(xml)) return bytes;
    var cell = /<((?:[\w.-]+:)?)c((?:\s[^>]*?)?)(?<!\/)>([\s\S]*?)<\/\1c>/g;
    var value = /<(?:[\w.-]+:)?v(?:\s[^>]*)?>[^<]/;
    var marked = false;
    var out = xml.replace(cell, function (whole, prefix, attributes, inner) {
      if (/\st\s*=/.test(attributes) || !formula.test(inner) || value.test(inner)) return whole;
      marked = true;
      return '<' + prefix + 'c' + attributes + ' t="str">' + inner + '</' + prefix + 'c>';
    });
    return marked ? new TextEncoder().encode(out) : bytes;
  }

  // A whole package with its worksheets marked as above; the bytes as given when none changes or
  // they are no package this reader takes. Runs in the worker too, beside valuelessMarked.
  function packageMarked(bytes) {
    try {
      var book = XLSX.CFB.read(bytes, { type: 'array' });
      var marked = false;
      book.FileIndex.forEach(function (file, i) {
        if (!file.content || !/^[^/]*\/xl\/worksheets\/[^/]+\.xml$/i.test(book.FullPaths[i])) return;
        var content = valuelessMarked(file.content);
        if (content === file.content) return;
        file.content = content;
        file.size = content.length;
        marked = true;
      });
      return marked ? new Uint8Array(XLSX.CFB.write(book, { fileType: 'zip', type: 'array' })) : bytes;
    } catch (err) {
      return bytes;
    }
  }

  // The workbook as the sheet library reads it (dense), read again with its worksheets marked
  // as above when its first sheet has a formula read as 0 or as nothing; so a workbook without
  // such a formula is read once. Runs in the worker too, beside packageMarked.
  function readWithFormulas(bytes, options) {
    var book = XLSX.read(bytes, options);
    var sheet = book.Sheets[book.SheetNames[0]];
    var suspect = ((sheet && sheet['!data']) || []).some(function (row) {
      return row && row.some(function (cell) { return cell && cell.f && (cell.v === 0 || cell.t === 'z'); });
    });
    if (!suspect) return book;
    var marked = packageMarked(bytes);
    return marked === bytes ? book : XLSX.read(marked, options);
  }

  // The workbook's bytes with each worksheet cut after `rows` rows, or null when this reader
  // cannot take the file (the caller then gives the library the file itself).
  function firstRows(buffer, rows) {
    if (typeof DecompressionStream !== 'function' || !XLSX.CFB) return Promise.resolve(null);
    var list;
    try {
      list = entries(new Uint8Array(buffer));
    } catch (err) {
      list = null;
    }
    if (!list) return Promise.resolve(null);
    return Promise.all(list.map(function (entry) {
      return WORKSHEET.test(entry.name) ? sheetHead(entry, rows).then(valuelessMarked) : inflated(entry);
    })).then(function (parts) {
      var book = XLSX.CFB.utils.cfb_new();
      list.forEach(function (entry, i) {
        if (entry.name.slice(-1) !== '/') XLSX.CFB.utils.cfb_add(book, entry.name, parts[i]);
      });
      return new Uint8Array(XLSX.CFB.write(book, { fileType: 'zip', type: 'array' }));
    }).catch(function () { return null; });
  }

  var XML_ENTITIES = { amp: '&', lt: '<', gt: '>', quot: '"', apos: "'" };

  function xmlText(raw) {
    return raw.replace(/&(#x[0-9a-f]+|#\d+|amp|lt|gt|quot|apos);/gi, function (whole, name) {
      if (name.charAt(0) !== '#') return XML_ENTITIES[name.toLowerCase()];
      var code = name.charAt(1).toLowerCase() === 'x' ? parseInt(name.slice(2), 16) : parseInt(name.slice(1), 10);
      return code > 0 && code <= 0x10ffff ? String.fromCodePoint(code) : whole;
    });
  }

  // What the viewer shows of a workbook besides its cells, read without the sheet library: its
  // sheet names in its own order and, when `formulasToo`, whether a worksheet holds a formula
  // (whose text only the library's reading gives); null when this reader cannot take the file.
  function bookOutline(buffer, formulasToo) {
    if (typeof DecompressionStream !== 'function') return Promise.resolve(null);
    var list;
    try {
      list = entries(new Uint8Array(buffer));
    } catch (err) {
      list = null;
    }
    var book = (list || []).filter(function (entry) { return /^xl\/workbook\.xml$/i.test(entry.name); })[0];
    if (!book) return Promise.resolve(null);
    var sheets = formulasToo ? list.filter(function (entry) { return WORKSHEET.test(entry.name); }) : [];
    var formula = /<(?:[\w.-]+:)?f[\s>\/]/;
    return Promise.all([book].concat(sheets).map(inflated)).then(function (parts) {
      var text = new TextDecoder();
      var xml = text.decode(parts[0]);
      var sheet = /<(?:[\w.-]+:)?sheet\s[^>]*?\bname\s*=\s*(?:"([^"]*)"|'([^']*)')/g;
      var names = [];
      for (var found = sheet.exec(xml); found !== null; found = sheet.exec(xml)) {
        names.push(xmlText(found[1] !== undefined ? found[1] : found[2]));
      }
      var formulas = parts.slice(1).some(function (part) { return formula.test(text.decode(part)); });
      return names.length ? { names: names, formulas: formulas } : null;
    }).catch(function () { return null; });
  }

  function cellValueText(cell) {
    if (!cell) return '';
    if (cell.w !== undefined && cell.w !== null && String(cell.w) !== '') return String(cell.w);
    if (cell.v !== undefined && cell.v !== null && String(cell.v) !== '') return String(cell.v);
    if (cell.f) return '= ' + cell.f;
    return '';
  }

  // The texts of the range's cells row by row, and each row's height in points (0 when unset),
  // for the rows the sheet holds. Also runs in the worker, so it uses nothing else of this page.
  function sheetTexts(sheet, range) {
    var dense = sheet['!data'];
    var rowInfo = sheet['!rows'] || [];
    var parsed = XLSX.utils.decode_range(sheet['!ref'] || 'A1');
    var last = Math.min(range.e.r, parsed.e.r);
    var texts = [];
    var heights = [];
    for (var r = range.s.r; r <= last; r++) {
      heights.push(rowInfo[r] && rowInfo[r].hpt ? rowInfo[r].hpt : 0);
      for (var c = range.s.c; c <= range.e.c; c++) {
        var cell = dense ? dense[r] && dense[r][c] : sheet[XLSX.utils.encode_cell({ r: r, c: c })];
        texts.push(cellValueText(cell));
      }
    }
    return { texts: texts, heights: heights };
  }

  // The first sheet's texts over `ref` (its own range when none is given), with the range, the
  // sheet's name, the number of sheets and its column records. Also runs in the worker.
  function bookSheet(bytes, ref) {
    var book = readWithFormulas(new Uint8Array(bytes), { type: 'array', cellStyles: true, dense: true });
    var name = book.SheetNames[0];
    var sheet = book.Sheets[name];
    var own = ref || sheet['!ref'] || 'A1';
    var out = sheetTexts(sheet, XLSX.utils.decode_range(own));
    out.ref = own;
    out.name = name;
    out.sheets = book.SheetNames.length;
    out.cols = (sheet['!cols'] || []).map(function (c) { return { hidden: Boolean(c && c.hidden) }; });
    return out;
  }

  function workerSource(library) {
    return 'importScripts(' + JSON.stringify(library) + ');\n' + valuelessMarked + '\n'
      + packageMarked + '\n' + readWithFormulas + '\n' + cellValueText + '\n' + sheetTexts + '\n' + bookSheet + '\n'
      + 'onmessage = function (event) {\n'
      + '  try {\n'
      + '    postMessage(bookSheet(event.data.bytes, event.data.ref));\n'
      + '  } catch (err) { postMessage({ error: String(err && err.message || err) }); }\n'
      + '};\n';
  }

  // The sheet library, loaded on the page when it is first needed there: the Reports page
  // shows its list without it.
  var LIBRARY = '/static/js/xlsx.full.min.js';
  var loading = null;

  function library() {
    if (window.XLSX) return Promise.resolve(window.XLSX);
    if (!loading) {
      loading = new Promise(function (resolve, reject) {
        var script = document.createElement('script');
        script.src = LIBRARY;
        script.onload = function () { resolve(window.XLSX); };
        script.onerror = function () {
          loading = null;
          script.remove();
          reject(new Error('The sheet library could not be loaded'));
        };
        document.head.appendChild(script);
      });
    }
    return loading;
  }

  // The whole sheet's texts (see bookSheet), read off the page's thread, which then needs no
  // sheet library; on the page itself where no worker runs.
  function wholeSheet(bytes, ref) {
    var here = function () {
      return library().then(function () { return bookSheet(bytes, ref); });
    };
    if (typeof Worker !== 'function') return here();
    return new Promise(function (resolve, reject) {
      var address = URL.createObjectURL(new Blob([workerSource(new URL(LIBRARY, window.location.href).href)],
        { type: 'text/javascript' }));
      var worker = null;
      var done = function () {
        if (worker) worker.terminate();
        URL.revokeObjectURL(address);
      };
      var instead = function () {
        done();
        here().then(resolve, reject);
      };
      try {
        worker = new Worker(address);
      } catch (err) {
        instead();
        return;
      }
      worker.onmessage = function (event) {
        done();
        if (event.data && event.data.error) reject(new Error(event.data.error));
        else resolve(event.data);
      };
      worker.onerror = function (event) { event.preventDefault(); instead(); };
      worker.postMessage({ bytes: bytes, ref: ref });
    });
  }

  // The rows at the start of the run answer's sheet HTML, given as the raw JSON text of the
  // string's start, cut after a row's end: the texts of `cols` columns per row and each row's
  // height in points (0 when unset), as sheetTexts gives them; null when no row is there or the
  // HTML is not as the server writes it. The HTML leaves out the cells a merged range covers, and
  // a text that runs on over empty neighbours spans them: both are walked past, so each text
  // keeps its column. Read by patterns rather than the browser's parser, which takes far longer.
  var ROW = /<tr(?: style="height:(\d+(?:\.\d+)?)px")?>([\s\S]*?)<\/tr>/g;
  var CELL = /<(t[hd])((?: (?:rowspan|colspan)="\d+")*) style="([^"]*)">([^<]*)<\/\1>/g;

  function answerRows(raw, cols, merges) {
    if (typeof raw !== 'string' || raw.charAt(0) !== '"' || !(cols > 0)) return null;
    var end = raw.lastIndexOf('</tr>');
    if (end < 0) return null;
    var html;
    try {
      html = JSON.parse(raw.slice(0, end + 5) + '"');
    } catch (err) {
      return null;
    }
    var anchors = {};
    var covered = {};
    (Array.isArray(merges) ? merges : []).forEach(function (m) {
      anchors[m.min_row + ',' + m.min_col] = true;
      for (var r = m.min_row; r <= m.max_row; r++) {
        for (var c = m.min_col; c <= m.max_col; c++) covered[r + ',' + c] = true;
      }
    });
    var texts = [];
    var heights = [];
    var row;
    ROW.lastIndex = html.indexOf('<tbody>');
    if (ROW.lastIndex < 0) return null;
    for (var r = 1; (row = ROW.exec(html)) !== null; r++) {
      var line = [];
      for (var k = 0; k < cols; k++) line.push('');
      var c = 1;
      var used = 0;
      var cell;
      CELL.lastIndex = 0;
      while ((cell = CELL.exec(row[2])) !== null) {
        if (cell.index !== used) return null;
        used = CELL.lastIndex;
        while (c <= cols && covered[r + ',' + c] && !anchors[r + ',' + c]) c++;
        if (c > cols) break;
        line[c - 1] = xmlText(cell[4]);
        var span = /colspan="(\d+)"/.exec(cell[2]);
        c += !covered[r + ',' + c] && cell[3] !== 'display:none' && span ? +span[1] : 1;
      }
      if (c <= cols && used !== row[2].length) return null;
      Array.prototype.push.apply(texts, line);
      heights.push(row[1] ? row[1] * 0.75 : 0);
    }
    return heights.length ? { texts: texts, heights: heights } : null;
  }

  window.sheetStart = {
    answerRows: answerRows, library: library, bookOutline: bookOutline,
    firstRows: firstRows, valuelessMarked: valuelessMarked, packageMarked: packageMarked, readWithFormulas: readWithFormulas,
    sheetTexts: sheetTexts, wholeSheet: wholeSheet
  };
})();
