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

  // Text the page was drawn with stays the same node, so it stays the first screen's.
  function showText(node, value) {
    if (node.textContent !== value) node.textContent = value;
  }

  // The block of the setting's input: the one the page was drawn with, else a new one at the end.
  function settingInput(area, id) {
    var input = byId(id);
    if (input) return input;
    input = el('input', { className: 'form-control', id: id });
    area.appendChild(el('div', { className: 'mb-3' }, [
      el('label', { className: 'form-label fw-bold', for: id }), input, el('div', { className: 'form-text' })
    ]));
    return input;
  }

  function render(items) {
    var area = byId('settingsArea');
    byId('settingsLoading').remove();
    var listed = {};
    items.forEach(function (item) {
      var id = 'setting_' + text(item.key);
      listed[id] = true;
      var input = settingInput(area, id);
      input.type = item.type === 'int' ? 'number' : 'text';
      input.dataset.key = text(item.key);
      input.value = text(item.value) === '' ? text(item['default']) : text(item.value);
      if (item.min !== undefined && item.min !== null) input.min = text(item.min);
      if (item.max !== undefined && item.max !== null) input.max = text(item.max);
      input.disabled = false;
      showText(input.previousElementSibling, text(item.label));
      showText(input.nextElementSibling, 'Default: ' + text(item['default']));
    });
    // A setting the page was drawn with that the server does not list goes.
    area.querySelectorAll('input[data-key]').forEach(function (input) {
      if (!listed[input.id]) input.parentNode.remove();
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
