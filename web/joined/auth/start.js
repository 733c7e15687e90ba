// The shell's start on every page but the sign-in page: a visitor without a token goes to sign
// in; everyone else gets the profile dialog and the navigation.
(function (kit) {
  'use strict';

  function start() {
    if (kit.onLoginPage()) return;
    if (!kit.token()) {
      window.location.href = '/login';
      return;
    }
    kit.addProfileDialog();
    kit.buildNav();
  }

  kit.whenReady(start);
})(window.pageKit = window.pageKit || {});
