// Requests whose answers are megabytes: received and parsed by one worker, off the page's thread.
(function (kit) {
  'use strict';

  // The worker's side; it uses nothing outside itself but parsedText.
  function offThreadWorker() {
    // The answer's value, given to `take` from the text before the cut as soon as the body holds
    // the cut's text, else from the whole text. With `cut.also`, the raw text after the cut's
    // text goes with it as far as its `count`-th `until` (or the body's end). The rest of a cut
    // body is not needed: its download is cancelled.
    var read = function (response, cut, take) {
      var decoder = new TextDecoder();
      var texts = [];
      var size = 0;
      var tail = '';
      var value;
      var after = null;
      var found = 0;
      var scanned = 0;
      var also = cut.also;
      var more = function (text) {
        after += text;
        for (var at = after.indexOf(also.until, scanned); at !== -1; at = after.indexOf(also.until, at + 1)) {
          found++;
          scanned = at + also.until.length;
          if (found >= also.count) return true;
        }
        scanned = Math.max(scanned, after.length - also.until.length + 1);
        return false;
      };
      var give = function (ended) {
        take(value, after === null ? undefined : after.slice(0, scanned));
        after = null;
        if (!ended) reader.cancel().catch(function () {});
      };
      var step = function (piece) {
        if (piece.done) {
          if (after !== null) {
            scanned = after.length;
            give(true);
          } else take(parsedText(texts.join('') + decoder.decode()));
          return;
        }
        var text = decoder.decode(piece.value, { stream: true });
        if (after !== null) {
          if (more(text)) return give();
          return reader.read().then(step);
        }
        var seen = tail + text;
        texts.push(text);
        size += text.length;
        for (var at = seen.indexOf(cut.at); cut.at && response.ok && at !== -1; at = seen.indexOf(cut.at, at + 1)) {
          var start = size - seen.length + at;
          value = parsedText(texts.join('').slice(0, start) + cut.close);
          if (value !== undefined) {
            var rest = texts.join('').slice(start + cut.at.length);
            texts = [];
            if (!also) return give();
            after = '';
            if (more(rest)) return give();
            break;
          }
        }
        tail = cut.at ? seen.slice(-cut.at.length) : '';
        return reader.read().then(step);
      };
      var reader = response.body.getReader();
      return reader.read().then(step);
    };
    onmessage = function (event) {
      var ask = event.data;
      var answer = function (message) {
        message.id = ask.id;
        postMessage(message);
      };
      fetch(ask.url, ask.init).then(function (response) {
        var take = function (value, extra) {
          answer({ ok: response.ok, status: response.status, value: value, extra: extra });
        };
        if (response.body) return read(response, ask.cut, take);
        return response.text().then(function (text) { take(parsedText(text)); });
      }).catch(function (err) { answer({ failure: String((err && err.message) || err) }); });
    };
  }

  // One worker for the page's off-thread requests, started with the first; null where none starts.
  var offThread = null;
  var offThreadAsks = {};
  var offThreadCount = 0;

  function offThreadStart() {
    if (offThread !== null) return offThread;
    var source = kit.parsedText + '\n(' + offThreadWorker + ')();';
    var address = URL.createObjectURL(new Blob([source], { type: 'text/javascript' }));
    try {
      offThread = new Worker(address);
    } catch (err) {
      offThread = false;
      return offThread;
    }
    offThread.onmessage = function (event) {
      var done = offThreadAsks[event.data.id];
      delete offThreadAsks[event.data.id];
      if (done) done(event.data);
    };
    // A worker that cannot run fails the requests it holds; later ones go by the page.
    offThread.onerror = function (event) {
      event.preventDefault();
      offThread.terminate();
      offThread = false;
      var held = offThreadAsks;
      offThreadAsks = {};
      Object.keys(held).forEach(function (id) { held[id]({ failure: event.message || 'The answer could not be read' }); });
    };
    return offThread;
  }

  // As request, with the answer received and parsed by the worker. The answer may be `cut`:
  // where the body first holds the text `cut.at` and the text before it followed by `cut.close`
  // parses, that is the answer; the rest of the body is not parsed. With `cut.also` ({ until,
  // count }) the answer's `extra` is the unparsed text after `cut.at` up to the end of its
  // count-th `until`. Where no worker runs, the same as request (no `extra`).
  function requestOffThread(url, init, cut) {
    var worker = offThreadStart();
    if (!worker) return kit.request(url, init);
    var absolute = new URL(url, window.location.href).href;
    var options = { method: (init && init.method) || 'GET', body: init && init.body,
      headers: kit.signedHeaders((init && init.headers) || {}) };
    var id = ++offThreadCount;
    return new Promise(function (resolve, reject) {
      offThreadAsks[id] = function (answer) {
        if (answer.failure !== undefined) return reject(new TypeError(answer.failure));
        kit.endIfRefused(answer.status, absolute);
        var out = { ok: answer.ok, status: answer.status, data: answer.value || {} };
        if (answer.extra !== undefined) out.extra = answer.extra;
        resolve(out);
      };
      worker.postMessage({ id: id, url: absolute, init: options, cut: cut || { at: '', close: '' } });
    });
  }

  kit.requestOffThread = requestOffThread;
  // A page whose next step is such a request starts the worker while it waits for the user.
  kit.startOffThread = function () { offThreadStart(); };
})(window.pageKit = window.pageKit || {});
