"""Anonymous app-package downloads are sent from the stored file a piece at a time: parallel
downloads of a large package leave the server's resident set flat and arrive byte-exact, with
the headers and statuses the route always had."""
import hashlib
import os
import sqlite3
import threading
import time
from pathlib import Path

import pytest
import requests

from conftest import start_server
from report_setup import account

PACKAGE_TYPE = "application/vnd.android.package-archive"


@pytest.fixture(scope="module")
def site(tmp_path_factory):
    # A sanitizer build holds freed memory back for a while (its quarantine), which would count
    # as resident here; a small one leaves the figure the server's own.
    asan = ":".join(filter(None, [os.environ.get("ASAN_OPTIONS"), "quarantine_size_mb=8"]))
    srv = start_server(tmp_path_factory.mktemp("package_downloads"), env={"ASAN_OPTIONS": asan})
    db = sqlite3.connect(srv.data_dir / "tabulon.db", isolation_level=None)
    admin = account(srv, db, "admin")["headers"]
    yield srv, admin
    db.close()
    srv.stop()


def memory_kib(pid, field):
    for line in Path(f"/proc/{pid}/status").read_text().splitlines():
        if line.startswith(field + ":"):
            return int(line.split()[1])
    raise AssertionError(f"no {field} for {pid}")


def upload(srv, admin, data, code):
    r = requests.post(srv.url + "/api/version/upload", headers=admin, timeout=300,
                 files={"file": ("big.apk", data)},
                 data={"version_code": str(code), "version_name": f"{code}.0"})
    assert r.status_code == 200, r.text
    return r.json()["apk_url"]


def download(url, results, index, started=None, go_on=None):
    digest, size = hashlib.sha256(), 0
    with requests.get(url, stream=True, timeout=300) as r:
        results[index] = {"status": r.status_code, "headers": dict(r.headers)}
        for piece in r.iter_content(1 << 20):
            digest.update(piece)
            size += len(piece)
            if started is not None and not started.is_set():
                started.set()
                go_on.wait(60)
    results[index].update(size=size, sha256=digest.hexdigest())


def test_four_parallel_downloads_of_a_large_package_keep_the_resident_set_flat(site):
    srv, admin = site
    size = 100 << 20
    data = os.urandom(size)
    digest = hashlib.sha256(data).hexdigest()
    url = srv.url + upload(srv, admin, data, 41)
    del data
    pid = srv.proc.pid
    base, peak_before = memory_kib(pid, "VmRSS"), memory_kib(pid, "VmHWM")
    samples, done = [base], threading.Event()

    def sample():
        while not done.is_set():
            samples.append(memory_kib(pid, "VmRSS"))
            time.sleep(0.005)

    sampler = threading.Thread(target=sample)
    sampler.start()
    results = [None] * 4
    loaders = [threading.Thread(target=download, args=(url, results, i)) for i in range(4)]
    try:
        for loader in loaders:
            loader.start()
        for loader in loaders:
            loader.join()
    finally:
        done.set()
        sampler.join()
    peak = max(samples)
    # The high-water mark catches a peak between two samples, once it passes the earlier one.
    if memory_kib(pid, "VmHWM") > peak_before:
        peak = max(peak, memory_kib(pid, "VmHWM"))
    grew_mb = (peak - base) * 1024 / 1e6
    assert grew_mb < 100, f"resident set grew {grew_mb:.0f} MB for four downloads of 100 MiB"
    for result in results:
        assert result["status"] == 200
        assert (result["size"], result["sha256"]) == (size, digest)
        headers = result["headers"]
        assert headers["Content-Type"] == PACKAGE_TYPE
        assert headers["Content-Length"] == str(size)
        assert headers["Content-Disposition"] == (
            'attachment; filename="tabulononline_v41.0_41.apk"; '
            "filename*=UTF-8''tabulononline_v41.0_41.apk")


def test_a_download_under_way_is_sent_whole_when_a_new_version_replaces_its_file(site):
    srv, admin = site
    old = os.urandom(24 << 20)
    url = srv.url + upload(srv, admin, old, 50)
    results, started, go_on = [None], threading.Event(), threading.Event()
    loader = threading.Thread(target=download, args=(url, results, 0, started, go_on))
    loader.start()
    try:
        assert started.wait(60)
        # The new version's upload removes the older package's file meanwhile.
        upload(srv, admin, os.urandom(1 << 20), 51)
        assert not (srv.data_dir / "uploads" / "apks" / "tabulononline_v50.0_50.apk").exists()
    finally:
        go_on.set()
        loader.join()
    assert (results[0]["size"], results[0]["sha256"]) == (len(old), hashlib.sha256(old).hexdigest())
    assert requests.get(url, timeout=30).status_code == 404


def test_statuses_of_missing_and_odd_names_stay_as_they_were(site):
    srv, _ = site
    apks = srv.data_dir / "uploads" / "apks"
    (apks / "folder.apk").mkdir()
    (apks / "empty.apk").write_bytes(b"")
    cases = [
        ("/api/version/download/none.apk", 404, {"detail": "File not found"}),
        ("/api/version/download/folder.apk", 500,
         {"detail": "Internal server error, please try again later"}),
    ]
    for path, status, body in cases:
        r = srv.get(path)
        assert (r.status_code, r.json()) == (status, body), path
    r = srv.get("/api/version/download/empty.apk")
    assert (r.status_code, r.content, r.headers["Content-Length"]) == (200, b"", "0")
    assert r.headers["Content-Type"] == PACKAGE_TYPE
