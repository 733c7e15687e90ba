// The one way the pages reach the server: every request is signed with the session's token, a
// refused token ends the session, and the answer comes back read and parsed.
(function (kit) {
  'use strict';

  var nativeFetch = window.fetch.bind(window);

  function requestUrl(input) {
    if (typeof input === 'string') return input;
    if (input && typeof input.url === 'string') return input.url;
    return String(input);
  }

  // The caller's header object is copied, never changed, so it can be reused.
  function withToken(headers, token) {
    var copy = new Headers(headers || {});
    copy.set('Authorization', 'Bearer ' + token);
    if (headers instanceof Headers || Array.isArray(headers)) return copy;
    var plain = {};
    copy.forEach(function (value, name) { plain[name] = value; });
    return plain;
  }

  // The given headers with the session's token added; the given ones when signed out.
  function signedHeaders(headers) {
    var token = kit.token();
    return token ? withToken(headers, token) : headers;
  }

  // The browser's request, signed; resolves to its response.
  function send(input, init) {
    var options = init ? Object.assign({}, init) : {};
    if (kit.token()) {
      var given = options.headers;
      if (given === undefined && input instanceof Request) given = input.headers;
      options.headers = signedHeaders(given);
    }
    return nativeFetch(input, options).then(function (response) {
      kit.endIfRefused(response.status, requestUrl(input));
      return response;
    });
  }

  // An answer's text parsed; empty or unreadable text gives nothing. Also runs in the worker.
  function parsedText(text) {
    if (!text) return undefined;
    try { return JSON.parse(text); } catch (e) { return undefined; }
  }

  // The bytes are decoded here: the browser's text() reads a large answer several times slower.
  function readValue(response) {
    return response.arrayBuffer().then(function (bytes) { return parsedText(new TextDecoder().decode(bytes)); });
  }

  function refusal(value, status) {
    var detail = value && typeof value === 'object' ? value.detail : undefined;
    return new Error(detail ? String(detail) : 'Request failed (' + status + ')');
  }

  // Resolves to { ok, status, data }, rejects on a network failure. The data is the answer
  // parsed ({} when there is none), or with `read` 'blob' or 'arrayBuffer' its bytes as such, and
  // then the answer's `headers` too, where a download says more of itself.
  function request(url, init, read) {
    return send(url, init).then(function (response) {
      if (read) {
        return response[read]().then(function (value) {
          return { ok: response.ok, status: response.status, data: value, headers: response.headers };
        });
      }
      return readValue(response).then(function (value) {
        return { ok: response.ok, status: response.status, data: value || {} };
      });
    });
  }

  function ensureOk(answer) {
    if (!answer.ok) throw refusal(answer.data, answer.status);
    return answer.data;
  }

  // A JSON request's options; a given abort signal lets the page cancel it.
  function jsonInit(method, body, signal) {
    var init = { method: method, headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(body) };
    if (signal) init.signal = signal;
    return init;
  }

  // The parsed answer as it is (nothing when there is none), or the refusal thrown.
  function apiFetch(input, init) {
    return send(input, init).then(function (response) {
      return readValue(response).then(function (value) {
        if (!response.ok) throw refusal(value, response.status);
        return value;
      });
    });
  }

  Object.assign(kit, {
    request: request, ensureOk: ensureOk, jsonInit: jsonInit, signedHeaders: signedHeaders, parsedText: parsedText
  });
  // The shell's published request functions, for scripts outside the kit.
  window.fetch = send;
  window.apiFetch = apiFetch;
})(window.pageKit = window.pageKit || {});
