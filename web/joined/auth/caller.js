// The signed-in caller as the server knows them, asked once per page: the navigation bar and the
// permission guards share the one answer.
(function (kit) {
  'use strict';

  var asked = null;

  // Resolves to the answer's `user` (empty when it has none); rejects when the request fails.
  function signedInUser() {
    if (!asked) {
      asked = kit.request('/api/auth/me').then(kit.ensureOk).then(function (answer) {
        return (answer && answer.user) || {};
      });
    }
    return asked;
  }

  kit.signedInUser = signedInUser;
})(window.pageKit = window.pageKit || {});
