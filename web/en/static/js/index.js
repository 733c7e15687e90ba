// The home page: dashboard cards, the configuration package export and import (with its
// preview and the overwrite choice), and the companion-app badge.
(function () {
    'use strict';

    const kit = window.pageKit;
    const byId = kit.byId;
    let tbnFile = null;

    async function exportTBN() {
        try {
            const answer = await kit.request('/api/tbn/export', kit.jsonInit('POST', {}), 'blob');
            if (!answer.ok) {
                alert('Export failed');
                return;
            }
            kit.saveBytes(answer.data, 'config.tbn');
        } catch (e) {
            alert('Export failed');
        }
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
        alert('Import successful! Data Sources:' + s.datasources + ' Data Sets:' + s.datasets +
            ' Templates:' + s.templates + ' Marker Aliases:' + s.aliases + ' Skipped:' + s.skipped);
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

    const actions = { exportTBN, showImportTBN };
    Object.assign(window, { exportTBN, showImportTBN, importTBN });

    document.addEventListener('DOMContentLoaded', () => {
        for (const card of document.querySelectorAll('.dashboard-card')) {
            card.addEventListener('click', () => {
                if (actions[card.dataset.action]) actions[card.dataset.action]();
            });
        }
        byId('tbnFile').addEventListener('change', (event) => {
            const file = event.target.files && event.target.files[0];
            if (file) previewTBN(file);
        });
        kit.sendingButton(byId('btnImportTBN'), importTBN);
        loadAppBadge();
    });
})();
