"""An upload cut short by kill -9 leaves no file in the templates folder that no template names,
once the server is started again."""
import sqlite3
import threading
import time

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
