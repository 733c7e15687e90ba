"""An upload cut short by kill -9 leaves no file in the templates folder that no template names,
once the server is started again."""
import os
import sqlite3
import threading
import time
from pathlib import Path

import requests

from conftest import start_server
from report_setup import account


def referenced_and_present(data_dir):
    folder = data_dir / "uploads" / "templates"
    with sqlite3.connect(data_dir / "tabulon.db") as db:
        named = {row[0] for row in db.execute("SELECT file_path FROM report_templates")}
    return named, {str(p) for p in folder.iterdir()}


def test_upload_killed_midway_leaves_no_stray_file(tmp_path):
    srv = start_server(tmp_path)
    try:
        with sqlite3.connect(tmp_path / "tabulon.db", isolation_level=None) as db:
            headers = account(srv, db, "admin")["headers"]
        folder = tmp_path / "uploads" / "templates"
        # Large enough that writing and scanning it takes a while.
        text = ("{% sales %} " + "x" * 88 + "\n").encode() * 600_000

        def send():
            try:
                requests.post(srv.url + "/api/templates/upload", headers=headers, timeout=120,
                              files={"file": ("big.txt", text)}, data={"name": "Big"})
            except requests.RequestException:
                pass  # the server is killed under it

        sender = threading.Thread(target=send)
        sender.start()
        deadline = time.time() + 60
        while time.time() < deadline and not any(folder.iterdir()):
            time.sleep(0.002)
        srv.proc.kill()
        srv.proc.wait()
        sender.join()
        assert any(folder.iterdir()), "killed before anything was written"
    finally:
        srv.stop()

    again = start_server(tmp_path)
    try:
        named, present = referenced_and_present(tmp_path)
        assert present <= named, f"unreferenced: {sorted(present - named)}"
    finally:
        again.stop()


def test_a_placed_file_without_its_row_is_gone_after_restart(tmp_path):
    """A stop between placing the upload under its stored name and the row's commit leaves the
    staged name linked to it; a restart removes the stored name unless a row names it."""
    srv = start_server(tmp_path)
    try:
        with sqlite3.connect(tmp_path / "tabulon.db", isolation_level=None) as db:
            headers = account(srv, db, "admin")["headers"]
        r = requests.post(srv.url + "/api/templates/upload", headers=headers, timeout=30,
                          files={"file": ("kept.txt", b"{% sales %}")}, data={"name": "Kept"})
        assert r.status_code == 200, r.text
    finally:
        srv.stop()
    folder = tmp_path / "uploads" / "templates"
    with sqlite3.connect(tmp_path / "tabulon.db") as db:
        kept = Path(db.execute("SELECT file_path FROM report_templates WHERE name='Kept'"
                               ).fetchone()[0])
    placed = folder / "Café menu.txt"
    placed.write_bytes(b"{% sales %} cut short")
    loose = folder / "copied by hand.txt"
    loose.write_bytes(b"no upload made this")
    for staged, target in ((".upload-0123abcd.txt", placed), (".upload-89abcdef.txt", kept)):
        os.link(target, folder / staged)

    again = start_server(tmp_path)
    try:
        left = sorted(p.name for p in folder.iterdir())
        assert placed.name not in left
        assert kept.name in left and kept.read_bytes() == b"{% sales %}"
        assert loose.name in left, "a file no upload left is not the sweep's to remove"
        assert not [name for name in left if name.startswith(".upload-")]
        named, present = referenced_and_present(tmp_path)
        assert present - named == {str(loose)}
    finally:
        again.stop()
