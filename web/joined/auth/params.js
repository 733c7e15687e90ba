// The fields in which a visitor gives a data set's or a report's parameters.
(function (kit) {
  'use strict';

  var el = kit.el, cellText = kit.cellText;

  function initialValue(param, known) {
    var value = known[param.name];
    if (value === undefined || value === null) value = param['default'];
    return value === undefined || value === null ? '' : cellText(value);
  }

  // One labelled block per parameter; makeControl(param, initial) builds its field and
  // the field carries the parameter's name for collecting the values.
  function fillParamArea(area, params, known, makeControl) {
    area.textContent = '';
    params.forEach(function (param) {
      var control = makeControl(param, initialValue(param, known));
      control.dataset.paramName = cellText(param.name);
      area.appendChild(el('div', { className: 'mb-3' }, [
        el('label', { className: 'form-label fw-semibold', text: cellText(param.name) }), control
      ]));
    });
  }

  function paramType(param) {
    return param.type === undefined || param.type === null ? 'string' : String(param.type).toLowerCase();
  }

  function selectControl(param, value, firstText) {
    var control = el('select', { className: 'form-select param-input' }, [el('option', { value: '', text: firstText })]);
    (Array.isArray(param.options) ? param.options : []).map(cellText).forEach(function (o) {
      var option = el('option', { value: o, text: o });
      if (o === value) option.selected = true;
      control.appendChild(option);
    });
    return control;
  }

  function inputControl(param, value) {
    var numeric = ['month', 'year', 'integer', 'float'].indexOf(paramType(param)) !== -1;
    var control = el('input', {
      className: 'form-control param-input', type: numeric ? 'number' : 'text', placeholder: cellText(param.name)
    });
    control.value = value;
    return control;
  }

  function linesControl(value) {
    var area = el('textarea', { className: 'form-control param-input', rows: '3' });
    area.value = value;
    return area;
  }

  // The boxes of a multi-choice parameter; `position` tells the parameter apart in the ids,
  // `ticked` lists the options shown ticked and `rowClass` styles each option's row.
  function checksControl(param, position, ticked, rowClass) {
    var box = el('div', { className: 'border rounded p-2 param-multiselect' });
    (Array.isArray(param.options) ? param.options.map(cellText) : []).forEach(function (o, i) {
      var boxId = 'param_' + position + '_' + i;
      var check = el('input', { className: 'form-check-input', type: 'checkbox', id: boxId, value: o });
      check.checked = ticked.indexOf(o) !== -1;
      box.appendChild(el('div', { className: rowClass }, [
        check, el('label', { className: 'form-check-label', for: boxId, text: o })
      ]));
    });
    return box;
  }

  function tickedValues(control) {
    var ticked = [];
    control.querySelectorAll('input[type=checkbox]').forEach(function (b) { if (b.checked) ticked.push(b.value); });
    return ticked;
  }

  Object.assign(kit, {
    fillParamArea: fillParamArea, paramType: paramType, selectControl: selectControl, inputControl: inputControl,
    linesControl: linesControl, checksControl: checksControl, tickedValues: tickedValues
  });
})(window.pageKit = window.pageKit || {});
