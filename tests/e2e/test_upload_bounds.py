"""Large request bodies and long imports: an app package is written to disk as it arrives (the
server's resident set stays far below its size, the stored file is byte-exact), a refused or
broken upload leaves no file, a JSON import larger than the JSON body limit is refused before it
is read, and reads are answered while a large import writes."""
import hashlib
import os
import socket
import threading
import time
import zlib
from pathlib import Path

import pytest
import requests

from transfer_setup import Site, config_xml, make_package, sqlite_source

BOUNDARY = "tbnBoundary7MA4YWxk"
TOO_LARGE = {"detail": "Request body too large"}


@pytest.fixture(scope="module")
def site(tmp_path_factory):
    # A sanitizer build holds freed memory back for a while (its quarantine), which would count
    # as resident here; a small one leaves the figure the server's own.
    saved = os.environ.get("ASAN_OPTIONS")
    os.environ["ASAN_OPTIONS"] = ":".join(filter(None, [saved, "quarantine_size_mb=8"]))
    try:
        made = Site(tmp_path_factory.mktemp("upload_bounds"))
    finally:
        if saved is None:
            del os.environ["ASAN_OPTIONS"]
        else:
            os.environ["ASAN_OPTIONS"] = saved
    yield made
    made.stop()


def rss_mib(pid):
    for line in Path(f"/proc/{pid}/status").read_text().splitlines():
        if line.startswith("VmRSS:"):
            return int(line.split()[1]) / 1024
    return 0.0


def form_file(path, file_name, size, fields):
    """A multipart body on disk: the text fields, then `size` random bytes as the file part.
    Answers the file part's SHA-256."""
    digest = hashlib.sha256()
    with open(path, "wb") as out:
        for name, value in fields.items():
            out.write(f"--{BOUNDARY}\r\nContent-Disposition: form-data; name=\"{name}\"\r\n\r\n"
                      f"{value}\r\n".encode())
        out.write(f"--{BOUNDARY}\r\nContent-Disposition: form-data; name=\"file\"; "
                  f"filename=\"{file_name}\"\r\nContent-Type: application/octet-stream\r\n\r\n"
                  .encode())
        left = size
        while left:
            piece = os.urandom(min(left, 4 << 20))
            digest.update(piece)
            out.write(piece)
            left -= len(piece)
        out.write(f"\r\n--{BOUNDARY}--\r\n".encode())
    return digest.hexdigest()


def post_form(site, path, body_path, headers=None):
    with open(body_path, "rb") as body:
        return requests.post(site.srv.url + path, data=body, timeout=300, headers={
            **(headers or site.admin),
            "Content-Type": f"multipart/form-data; boundary={BOUNDARY}"})


def leftovers(site):
    """Files a request body or a staged package left behind."""
    uploads = site.srv.data_dir / "uploads"
    incoming = list((uploads / ".incoming").glob("*")) if (uploads / ".incoming").exists() else []
    apks = uploads / "apks"
    staged = list(apks.glob(".upload_*")) if apks.exists() else []
    return incoming + staged


def wait_for_no_leftovers(site):
    for _ in range(100):
        if not leftovers(site):
            return []
        time.sleep(0.02)
    return leftovers(site)


def test_a_large_package_goes_to_disk_as_it_arrives(site, tmp_path):
    body = tmp_path / "upload.form"
    size = 250 << 20
    digest = form_file(body, "big.apk", size, {"version_code": "41", "version_name": "4.1",
                                               "changelog": "large"})
    pid = site.srv.proc.pid
    base = rss_mib(pid)
    peak, done = [base], threading.Event()

    def sample():
        while not done.is_set():
            peak.append(rss_mib(pid))
            time.sleep(0.01)

    sampler = threading.Thread(target=sample)
    sampler.start()
    try:
        r = post_form(site, "/api/version/upload", body)
    finally:
        done.set()
        sampler.join()
    assert r.status_code == 200, r.text
    assert r.json()["file_size"] == size
    grew = max(peak) - base
    assert grew < 100, f"resident set grew {grew:.0f} MiB for a {size >> 20} MiB upload"
    stored = site.srv.data_dir / "uploads" / "apks" / "tabulononline_v4.1_41.apk"
    assert stored.stat().st_size == size
    with open(stored, "rb") as f:
        assert hashlib.file_digest(f, "sha256").hexdigest() == digest
    assert wait_for_no_leftovers(site) == []


def test_refused_and_broken_uploads_leave_no_file(site, tmp_path):
    before = sorted(p.name for p in (site.srv.data_dir / "uploads" / "apks").glob("*"))
    body = tmp_path / "small.form"
    form_file(body, "notes.txt", 1 << 20, {"version_code": "1"})
    r = post_form(site, "/api/version/upload", body)
    assert (r.status_code, r.json()) == (400, {"detail": "File format error"})
    form_file(body, "ok.apk", 1 << 20, {"version_name": "x" * 300})
    r = post_form(site, "/api/version/upload", body)
    assert r.status_code == 400
    r = post_form(site, "/api/version/upload", body, headers={"Authorization": "Bearer nonsense"})
    assert r.status_code == 401
    assert wait_for_no_leftovers(site) == []

    head = (f"POST /api/version/upload HTTP/1.1\r\nHost: t\r\n"
            f"Authorization: {site.admin['Authorization']}\r\n"
            f"Content-Type: multipart/form-data; boundary={BOUNDARY}\r\n")
    # Declared over the 256 MiB limit: refused before any of it is read.
    with socket.create_connection(("127.0.0.1", site.srv.port), timeout=30) as raw:
        raw.sendall((head + f"Content-Length: {(256 << 20) + 1}\r\n\r\n").encode())
        answer = raw.recv(4096).decode()
        assert answer.startswith("HTTP/1.1 413") and '"Request body too large"' in answer
    # Cut off halfway: the part received was on disk while it arrived and is gone after.
    with socket.create_connection(("127.0.0.1", site.srv.port), timeout=30) as raw:
        raw.sendall((head + f"Content-Length: {64 << 20}\r\n\r\n").encode())
        raw.sendall(f"--{BOUNDARY}\r\nContent-Disposition: form-data; name=\"file\"; "
                    f"filename=\"cut.apk\"\r\n\r\n".encode() + b"\0" * (8 << 20))
        for _ in range(100):
            if leftovers(site):
                break
            time.sleep(0.02)
        assert leftovers(site), "the body was not written to disk as it arrived"
    assert wait_for_no_leftovers(site) == []
    assert sorted(p.name for p in (site.srv.data_dir / "uploads" / "apks").glob("*")) == before


def test_a_json_import_over_the_json_limit_is_refused_before_it_is_read(site, tmp_path):
    body = tmp_path / "import.form"
    form_file(body, "c.json", 17 << 20, {})
    pid = site.srv.proc.pid
    base = rss_mib(pid)
    r = post_form(site, "/api/config/import", body)
    assert (r.status_code, r.json()) == (413, TOO_LARGE)
    assert rss_mib(pid) - base < 16
    # Within the limit the document is read as before.
    r = requests.post(site.srv.url + "/api/config/import", headers=site.admin, timeout=60,
                      files={"file": ("c.json", b'{"datasources": [{"name": "n"}]}')})
    assert r.status_code == 200, r.text


def test_reads_are_answered_while_a_large_import_writes(site):
    sources = [sqlite_source(f"bulk_{i:05}", "/tmp/none.db") for i in range(10_000)]
    package = make_package([("config.xml", config_xml(sources))])
    answers, reads, done = {}, [], threading.Event()

    def run_import():
        start = time.perf_counter()
        answers["import"] = requests.post(site.srv.url + "/api/tbn/import", headers=site.admin,
                                          files={"file": ("c.tbn", package)}, timeout=300)
        answers["span"] = (start, time.perf_counter())
        done.set()

    # A read of the configuration database that the import does not grow, so that its time is
    # the wait for the database alone.
    def read():
        while not done.is_set():
            start = time.perf_counter()
            r = requests.get(site.srv.url + "/api/datasets", headers=site.admin, timeout=300)
            assert r.status_code == 200
            reads.append((start, time.perf_counter()))
            time.sleep(0.01)

    importer, reader = threading.Thread(target=run_import), threading.Thread(target=read)
    importer.start()
    reader.start()
    importer.join()
    reader.join()
    assert answers["import"].status_code == 200, answers["import"].text
    assert answers["import"].json()["stats"]["datasources"] == 10_000
    begun, ended = answers["span"]
    inside = [e - s for s, e in reads if begun < s < ended]
    # Every read begun while the import is under way is answered in a small part of its time.
    assert len(inside) >= 3, f"{len(inside)} reads inside an import of {ended - begun:.2f} s"
    assert max(inside) < (ended - begun) / 3, f"{max(inside):.2f} s in {ended - begun:.2f} s"
    count = site.db.execute(
        "SELECT COUNT(*) FROM datasource_configs WHERE name LIKE 'bulk_%'").fetchone()[0]
    assert count == 10_000
    assert site.db.execute("PRAGMA integrity_check").fetchone()[0] == "ok"


def gzip_form(file_name, zero_bytes, fields):
    """A multipart body with the text fields and a file part of zeros, gzip-compressed as one
    stream."""
    head = b"".join(f"--{BOUNDARY}\r\nContent-Disposition: form-data; name=\"{name}\"\r\n\r\n"
                    f"{value}\r\n".encode() for name, value in fields.items())
    head += (f"--{BOUNDARY}\r\nContent-Disposition: form-data; name=\"file\"; "
             f"filename=\"{file_name}\"\r\nContent-Type: application/octet-stream\r\n\r\n").encode()
    packer = zlib.compressobj(9, zlib.DEFLATED, 16 + 15)
    packed = [packer.compress(head)]
    zeros = bytes(4 << 20)
    for _ in range(zero_bytes // len(zeros)):
        packed.append(packer.compress(zeros))
    packed.append(packer.compress(f"\r\n--{BOUNDARY}--\r\n".encode()))
    packed.append(packer.flush())
    return b"".join(packed)


# Routes that take a form of an upload's size, with the fields each needs.
UPLOAD_ROUTES = [
    ("/api/templates/upload", "bomb.xlsx", {"name": "bomb"}),
    ("/api/tbn/import", "bomb.tbn", {}),
    ("/api/version/upload", "bomb.apk", {"version_code": "7", "version_name": "0.7"}),
]


@pytest.mark.parametrize("path,file_name,fields", UPLOAD_ROUTES)
def test_a_gzip_upload_inflating_past_the_limit_is_refused_as_it_inflates(
        site, path, file_name, fields):
    packed = gzip_form(file_name, 300 << 20, fields)  # a few hundred KiB for 300 MiB
    pid = site.srv.proc.pid
    base = rss_mib(pid)
    head = (f"POST {path} HTTP/1.1\r\nHost: t\r\nAuthorization: {site.admin['Authorization']}\r\n"
            f"Content-Type: multipart/form-data; boundary={BOUNDARY}\r\n"
            f"Content-Encoding: gzip\r\nContent-Length: {len(packed)}\r\n\r\n").encode()
    with socket.create_connection(("127.0.0.1", site.srv.port), timeout=60) as raw:
        # All but the end is sent: the refusal must come while the rest is still owed.
        raw.sendall(head + packed[:-4096])
        answer = b""
        while b"\r\n\r\n" not in answer or not answer.endswith(b"}"):
            piece = raw.recv(65536)
            assert piece, f"the connection ended before an answer: {answer!r}"
            answer += piece
    assert answer.startswith(b"HTTP/1.1 413 "), answer[:200]
    assert answer.endswith(b'{"detail":"Request body too large"}')
    grew = rss_mib(pid) - base
    assert grew < 64, f"resident set grew {grew:.0f} MiB while 300 MiB inflated"
    assert wait_for_no_leftovers(site) == []
