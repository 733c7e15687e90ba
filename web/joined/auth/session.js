// The sign-in session of the page: the login token the sign-in page stored, and its end, by the
// visitor or by a refused token.
(function (kit) {
  'use strict';

  var TOKEN_KEY = 'tabulon_token';

  function token() {
    try { return localStorage.getItem(TOKEN_KEY) || ''; } catch (e) { return ''; }
  }
  function forgetToken() {
    try { localStorage.removeItem(TOKEN_KEY); } catch (e) { /* storage refused */ }
  }
  function onLoginPage() {
    return window.location.pathname === '/login';
  }
  function signOut() {
    forgetToken();
    window.location.href = '/login';
  }

  // A refused token ends the session, except on the sign-in request itself.
  function endIfRefused(status, url) {
    if (status !== 401 || url.indexOf('/api/auth/login') !== -1) return;
    forgetToken();
    if (!onLoginPage()) window.location.href = '/login';
  }

  function storeToken(value) {
    try { localStorage.setItem(TOKEN_KEY, value); } catch (e) { /* storage refused */ }
  }

  Object.assign(kit, { token: token, onLoginPage: onLoginPage, signOut: signOut, endIfRefused: endIfRefused });
  // The shell's published session functions.
  Object.assign(window, { getToken: token, setToken: storeToken, clearToken: forgetToken, logout: signOut });
})(window.pageKit = window.pageKit || {});
