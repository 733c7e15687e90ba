"""A server killed while it stores an uploaded app package leaves its staged copy
(uploads/apks/.upload_*.part); the next start removes it, and nothing else of the folder."""
import os
import signal
import sqlite3
import threading
import time

import requests

from conftest import start_server
from report_setup import account


def staged(apks):
    return sorted(p.name for p in apks.glob(".upload_*.part"))


def test_a_restart_removes_the_staged_package_a_kill_left(tmp_path):
    data_dir = tmp_path / "leftovers"
    srv = start_server(data_dir)
    apks = data_dir / "uploads" / "apks"
    try:
        db = sqlite3.connect(data_dir / "tabulon.db", isolation_level=None)
        admin = account(srv, db, "admin")["headers"]
        db.close()
        # Killed while the package is copied to its staged name, once the body has arrived.
        seen = []

        def upload():
            try:
                requests.post(srv.url + "/api/version/upload", headers=admin, timeout=120,
                              files={"file": ("big.apk", os.urandom(48 << 20))},
                              data={"version_code": "3", "version_name": "3.0"})
            except requests.RequestException:
                pass

        uploader = threading.Thread(target=upload)
        uploader.start()
        deadline = time.time() + 120
        while time.time() < deadline and uploader.is_alive() and not seen:
            seen = staged(apks)
            if not seen:
                time.sleep(0.0005)
        srv.proc.send_signal(signal.SIGKILL)
        srv.proc.wait()
        uploader.join()
    finally:
        srv.stop()
    assert seen, "the upload ended before its staged copy was seen"
    assert staged(apks), "the kill left no staged copy"
    # Names of other files stay, also those that only look alike.
    others = ["tabulononline_v1.0_1.apk", ".upload_notes.txt", "upload_x.part"]
    for name in others:
        (apks / name).write_bytes(b"keep")
    srv = start_server(data_dir)
    try:
        assert staged(apks) == []
        assert sorted(p.name for p in apks.iterdir()) == sorted(others)
    finally:
        srv.stop()
