// Answers read so that integers past 2^53 keep their digits: JSON.parse would turn
// 9223372036854775807 into 9223372036854776000. Such a literal becomes the text of its digits, the
// form the server already gives the integers that 64 bits cannot hold.
(function (kit) {
  'use strict';

  // A whole string (digits inside one are left alone) or a number.
  var TOKEN = /"[^"\\]*(?:\\.[^"\\]*)*"|-?\d+(?:\.\d+)?(?:[eE][+-]?\d+)?/g;
  var INTEGER = /^-?\d+$/;

  function quotedIfInexact(token) {
    if (token.charAt(0) === '"' || !INTEGER.test(token) || Number.isSafeInteger(Number(token))) return token;
    return '"' + token + '"';
  }

  // The text parsed as parsedText does, its inexact integers as texts.
  function exactText(text) {
    // No integer past 2^53 has fewer than sixteen digits.
    if (!text || !/\d{16}/.test(text)) return kit.parsedText(text);
    return kit.parsedText(text.replace(TOKEN, quotedIfInexact));
  }

  // As request, the answer parsed by exactText.
  function exactRequest(url, init) {
    return kit.request(url, init, 'arrayBuffer').then(function (answer) {
      var value = exactText(new TextDecoder().decode(answer.data));
      return { ok: answer.ok, status: answer.status, data: value || {} };
    });
  }

  Object.assign(kit, { exactText: exactText, exactRequest: exactRequest });
})(window.pageKit = window.pageKit || {});
