// Settings page: the global settings with their bounds, saved one after another.
(function () {
  'use strict';

  var kit = window.pageKit, byId = kit.byId, el = kit.el, text = kit.cellText;

  function showSaveButton(button, saved) {
    button.textContent = '';
    button.appendChild(kit.icon(saved ? 'fa-check' : 'fa-save', 'me-1'));
    button.appendChild(document.createTextNode(saved ? 'Saved' : 'Save'));
    button.disabled = saved;
  }

  // Each setting in page order; the first refusal stops the rest.
  function save(button) {
    var inputs = Array.prototype.slice.call(byId('settingsArea').querySelectorAll('input[data-key]'));
    var chain = Promise.resolve(true);
    inputs.forEach(function (input) {
      chain = chain.then(function (ok) {
        if (!ok) return false;
        var key = input.dataset.key;
        return kit.request('/api/settings/' + encodeURIComponent(key),
          kit.jsonInit('PUT', { key: key, value: input.value })).then(function (answer) {
          if (answer.ok) return true;
          kit.alertRefusal('Save failed: ', answer);
          return false;
        });
      });
    });
    // Settles once "Saved" has been shown, so the button stays disabled until then.
    return chain.then(function (ok) {
      if (!ok) return;
      showSaveButton(button, true);
      return new Promise(function (resolve) {
        setTimeout(function () { showSaveButton(button, false); resolve(); }, 1500);
      });
    }).catch(function (err) { alert('Save failed: ' + (err.message || 'Unknown error')); });
  }

  function render(items) {
    var area = byId('settingsArea');
    area.textContent = '';
    items.forEach(function (item) {
      var id = 'setting_' + text(item.key);
      var input = el('input', { className: 'form-control', id: id, type: item.type === 'int' ? 'number' : 'text' });
      input.dataset.key = text(item.key);
      input.value = text(item.value) === '' ? text(item['default']) : text(item.value);
      if (item.min !== undefined && item.min !== null) input.min = text(item.min);
      if (item.max !== undefined && item.max !== null) input.max = text(item.max);
      area.appendChild(el('div', { className: 'mb-3' }, [
        el('label', { className: 'form-label fw-bold', for: id, text: text(item.label) }),
        input,
        el('div', { className: 'form-text', text: 'Default: ' + text(item['default']) })
      ]));
    });
    var button = el('button', { type: 'button', className: 'btn btn-primary', id: 'saveSettingsBtn' });
    showSaveButton(button, false);
    kit.sendingButton(button, function () { return save(button); });
    kit.needsPermission(button, 'user:manage');
    area.appendChild(button);
  }

  function start() {
    kit.request('/api/settings').then(kit.ensureOk).then(function (answer) {
      render(Array.isArray(answer && answer.data) ? answer.data : []);
    }).catch(function (err) {
      byId('settingsArea').textContent = err.message;
    });
  }

  kit.whenReady(start);
})();
