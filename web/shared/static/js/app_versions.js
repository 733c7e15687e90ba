// App-versions page: the uploaded installation packages of the companion app with their
// download links, and the upload of a new one.
(function () {
  'use strict';

  var kit = window.pageKit, byId = kit.byId, text = kit.cellText;
  var chosenFile = null;

  function modal() { return kit.dialog('editModal'); }

  function formatSize(bytes) {
    var size = Number(bytes) || 0;
    if (size > 1048576) return (size / 1048576).toFixed(1) + 'MB';
    if (size > 1024) return (size / 1024).toFixed(0) + 'KB';
    return size + 'B';
  }

  // Every byte but A-Z a-z 0-9 - . _ ~ percent-encoded, as the server forms its own links.
  function encodeName(name) {
    return encodeURIComponent(name).replace(/[!'()*]/g, function (c) {
      return '%' + c.charCodeAt(0).toString(16).toUpperCase();
    });
  }

  function downloadLink(fileName) {
    return kit.el('a', {
      className: 'btn btn-sm btn-outline-primary', title: 'Download',
      href: '/api/version/download/' + encodeName(text(fileName))
    }, [kit.icon('fa-download')]);
  }

  function render(versions) {
    var body = byId('versionTableBody');
    body.textContent = '';
    if (versions.length === 0) {
      body.appendChild(kit.el('tr', null, [
        kit.el('td', { colspan: '7', className: 'text-center text-muted', text: 'No app versions uploaded yet' })
      ]));
      return;
    }
    versions.forEach(function (v) {
      body.appendChild(kit.el('tr', { 'data-id': text(v.id) }, [
        kit.el('td', { text: text(v.id) }),
        kit.el('td', { text: text(v.version_code) }),
        kit.el('td', { text: text(v.version_name) }),
        kit.el('td', { text: text(v.changelog) }),
        kit.el('td', { text: formatSize(v.file_size) }),
        kit.el('td', { text: text(v.created_at) }),
        kit.el('td', null, kit.namedFor(v.version_name, [downloadLink(v.apk_filename)]))
      ]));
    });
  }

  function load() {
    return kit.request('/api/version/list').then(kit.ensureOk).then(function (answer) {
      render(Array.isArray(answer) ? answer : []);
    }).catch(kit.alertError());
  }

  function chooseFile() {
    var chooser = byId('apkFile');
    if (!chooser.files || chooser.files.length === 0) return;
    chosenFile = chooser.files[0];
    ['editCode', 'editName', 'editLog'].forEach(function (id) { byId(id).value = ''; });
    modal().show();
    chooser.value = '';
  }

  // A refusal keeps the dialog and the chosen file, and shows the server's reason.
  function upload() {
    if (!chosenFile) return Promise.resolve();
    var form = new FormData();
    form.append('apk', chosenFile, chosenFile.name);
    form.append('version_code', byId('editCode').value || '1');
    form.append('version_name', byId('editName').value || '1.0');
    form.append('changelog', byId('editLog').value);
    return kit.request('/api/version/upload', { method: 'POST', body: form }).then(kit.ensureOk).then(function () {
      modal().hide();
      chosenFile = null;
      return load();
    }).catch(kit.alertError());
  }

  // Only a Super Administrator may upload; the server refuses anyone else.
  function lockUploadUnlessSuperuser() {
    return kit.signedInUser().then(function (user) {
      if (user.is_superuser === true) return;
      var button = byId('uploadBtn');
      button.disabled = true;
      button.title = 'Only a Super Administrator can upload app versions';
    }).catch(function () { /* the button stays usable; the server decides */ });
  }

  kit.whenReady(function () {
    byId('uploadBtn').addEventListener('click', function () { byId('apkFile').click(); });
    lockUploadUnlessSuperuser();
    byId('apkFile').addEventListener('change', chooseFile);
    kit.sendingButton(byId('uploadConfirmBtn'), upload);
    load();
  });
})();
