// The home page: dashboard cards, the configuration package export and import (with its
// preview and the overwrite choice), and the companion-app badge.
(function () {
    'use strict';

    const kit = window.pageKit;
    const byId = kit.byId;
    let tbnFile = null;

    // What the export's headers say it left out, as a sentence; empty when it left out nothing.
    function leftOutNotice(headers) {
        const count = Number(headers.get('X-Templates-Left-Out-Count')) || 0;
        if (count <= 0) return '';
        let names = [];
        try {
            names = JSON.parse(headers.get('X-Templates-Left-Out') || '[]');
        } catch (e) {
            // The count alone is told.
        }
        names = Array.isArray(names) ? names.map(String) : [];
        const more = count - names.length;
        let text = 'Exported without ' + count + (count === 1 ? ' template' : ' templates') +
            ' whose file could not be read';
        if (names.length > 0) text += ': ' + names.join(', ');
        if (names.length > 0 && more > 0) text += ' and ' + more + ' more';
        return text;
    }

    // The package's answer keeps its headers, which say what it left out.
    async function exportTBN() {
        let answer;
        try {
            answer = await kit.request('/api/tbn/export', kit.jsonInit('POST', {}), 'blob');
        } catch (e) {
            answer = { ok: false };
        }
        if (!answer.ok) {
            alert('Export failed');
            return;
        }
        kit.saveBytes(answer.data, 'config.tbn');
        const notice = leftOutNotice(answer.headers);
        if (notice) alert(notice);
    }

    function showImportTBN() {
        tbnFile = null;
        byId('tbnFile').value = '';
        byId('tbnPreview').style.display = 'none';
        byId('btnImportTBN').disabled = true;
        kit.dialog('tbnImportModal').show();
    }

    function conflictText(conflicts) {
        const groups = [
            ['datasources', 'Data Sources'], ['datasets', 'Data Sets'],
            ['templates', 'Templates'], ['aliases', 'Marker Aliases'],
        ];
        let text = 'Name conflicts found: ';
        let any = false;
        for (const [key, label] of groups) {
            const names = (conflicts && conflicts[key]) || [];
            if (names.length === 0) continue;
            any = true;
            text += label + '(' + names.join(', ') + ') ';
        }
        return any ? text + '- Check "Overwrite items with the same name" to replace them' : '';
    }

    // "city_orders (Shop DB, package id 4), …": the datasets an import leaves out, each with its
    // data source and that source's id in the package, so that two of one name tell apart.
    function leftOutDatasets(list) {
        return (Array.isArray(list) ? list : [])
            .map((set) => String(set && set.name) + ' (' + String(set && set.datasource) +
                (set && set.datasource_id ? ', package id ' + set.datasource_id : '') + ')')
            .join(', ');
    }

    function showPreview(data) {
        const summary = data.summary || {};
        const list = byId('tbnPreviewList');
        list.replaceChildren();
        for (const [label, key] of [['Data Sources: ', 'datasources'], ['Data Sets: ', 'datasets'],
            ['Templates: ', 'templates'], ['Marker Aliases: ', 'aliases']]) {
            const item = document.createElement('li');
            item.textContent = label + (summary[key] ?? 0);
            list.appendChild(item);
        }
        const text = conflictText(data.conflicts);
        byId('tbnConflictMsg').textContent = text;
        byId('tbnConflictInfo').style.display = text ? '' : 'none';
        const leftOut = leftOutDatasets(data.left_out_datasets);
        byId('tbnLeftOutMsg').textContent = leftOut ? 'Data sets left out, as a data set of that ' +
            'name is already there or their data source cannot be told: ' + leftOut : '';
        byId('tbnLeftOutInfo').style.display = leftOut ? '' : 'none';
        byId('tbnPreview').style.display = '';
        byId('btnImportTBN').disabled = false;
    }

    async function previewTBN(file) {
        tbnFile = file;
        const form = new FormData();
        form.append('file', file);
        try {
            const answer = await kit.request('/api/tbn/import/preview', { method: 'POST', body: form });
            if (!answer.ok) {
                alert('Preview failed');
                return;
            }
            showPreview(answer.data.data || {});
        } catch (e) {
            alert('Preview failed');
        }
    }

    async function importTBN() {
        if (!tbnFile) return;
        const form = new FormData();
        form.append('file', tbnFile);
        form.append('overwrite', byId('tbnOverwrite').checked ? 'true' : 'false');
        let answer = { ok: false, data: {} };
        try {
            answer = await kit.request('/api/tbn/import', { method: 'POST', body: form });
        } catch (e) {
            // Shown as a refusal without the server's text.
        }
        if (!answer.ok) {
            kit.alertRefusal('Import failed: ', answer);
            return;
        }
        const s = answer.data.stats || {};
        const leftOut = leftOutDatasets(answer.data.left_out_datasets);
        alert('Import successful! Data Sources:' + s.datasources + ' Data Sets:' + s.datasets +
            ' Templates:' + s.templates + ' Marker Aliases:' + s.aliases + ' Skipped:' + s.skipped +
            (leftOut ? ' Left out: ' + leftOut : ''));
        kit.dialog('tbnImportModal').hide();
    }

    async function loadAppBadge() {
        try {
            const answer = await kit.request('/api/version/latest');
            if (!answer.ok) return;
            const latest = answer.data;
            if (!latest || !latest.download_url || !Number(latest.file_size)) return;
            const megabytes = (Number(latest.file_size) / 1048576).toFixed(1);
            byId('apkDownloadMeta').textContent =
                'v' + (latest.version_name || '0.0') + ' · ' + megabytes + ' MB';
            const badge = byId('apkDownload');
            badge.href = latest.download_url;
            badge.setAttribute('download', '');
            badge.style.display = 'flex';
        } catch (e) {
            // No badge without an answer.
        }
    }

    Object.assign(window, { exportTBN, showImportTBN, importTBN });

    // Both cards need what the package routes need; a caller without it finds them disabled.
    const PACKAGE_PERMISSION = 'datasource:manage';

    kit.whenReady(() => {
        // Disabled until the package has arrived, so that a double click exports once.
        kit.needsPermission(kit.sendingButton(byId('exportButton'), exportTBN), PACKAGE_PERMISSION);
        const importButton = byId('importButton');
        importButton.addEventListener('click', showImportTBN);
        kit.needsPermission(importButton, PACKAGE_PERMISSION);
        byId('tbnFile').addEventListener('change', (event) => {
            const file = event.target.files && event.target.files[0];
            if (file) previewTBN(file);
        });
        kit.sendingButton(byId('btnImportTBN'), importTBN);
        loadAppBadge();
    });
})();
