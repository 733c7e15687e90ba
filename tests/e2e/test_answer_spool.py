"""A run's answer too large to hold in memory is spooled inside the data directory, not in the
system's /tmp: it is sent whole while /tmp is tiny, and while it is sent the server holds its
file in the data directory's temporary folder, with no name left there; to a client that takes
gzip it goes compressed, read from that file a piece at a time."""
import gzip
import io
import json
import os
import shutil
import socket
import sqlite3
import subprocess
import tempfile
import time
from pathlib import Path

import openpyxl
import pytest

from conftest import BIN, start_server
from report_setup import account, upload
from wire_answers import WireReader

ROWS, COLS = 6000, 6


def cell(row, col):
    return f"r{row}c{col}-" + "x" * 60


def wide_workbook():
    """A sheet whose preview rows run past the 5 MiB the server keeps in memory and past what
    the socket buffers take, so that the answer is still being sent while the test looks."""
    book = openpyxl.Workbook()
    sheet = book.active
    for row in range(ROWS):
        sheet.append([cell(row, col) for col in range(COLS)])
    out = io.BytesIO()
    book.save(out)
    return out.getvalue()


def answer_request(port, headers, template_id, extra=""):
    body = json.dumps({"template_id": template_id, "param_values": {}}).encode()
    head = (f"POST /api/reports/run HTTP/1.1\r\nHost: t\r\nConnection: close\r\n"
            f"Authorization: {headers['Authorization']}\r\nContent-Type: application/json\r\n"
            f"{extra}Content-Length: {len(body)}\r\n\r\n").encode()
    raw = socket.socket()
    raw.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 64 << 10)
    raw.settimeout(120)
    raw.connect(("127.0.0.1", port))
    raw.sendall(head + body)
    return raw


def read_answer(raw, received=b""):
    while chunk := raw.recv(1 << 20):
        received += chunk
    raw.close()
    head, _, body = received.partition(b"\r\n\r\n")
    return head.decode(), body


def deleted_files(pid):
    """The targets of the server's open files that no longer have a name."""
    found = []
    for fd in Path(f"/proc/{pid}/fd").iterdir():
        try:
            target = os.readlink(fd)
        except OSError:
            continue
        if target.endswith(" (deleted)"):
            found.append(target.removesuffix(" (deleted)"))
    return found


def big_template(srv):
    db = sqlite3.connect(srv.data_dir / "tabulon.db", isolation_level=None)
    headers = account(srv, db, "admin")["headers"]
    db.close()
    r = upload(srv, headers, "Wide book", "wide.xlsx", wide_workbook())
    assert r.status_code == 200, r.text
    return headers, r.json()["data"]["id"]


def assert_whole(head, body):
    assert head.startswith("HTTP/1.1 200 "), head
    assert f"Content-Length: {len(body)}" in head
    assert_rows(body)


def assert_rows(body):
    rows = json.loads(body)["data"]["rows"]  # the first row of the sheet heads the columns
    assert len(rows) == ROWS - 1
    assert [rows[0], rows[-1]] == [[cell(1, c) for c in range(COLS)],
                                   [cell(ROWS - 1, c) for c in range(COLS)]]


@pytest.fixture(scope="module")
def site(tmp_path_factory):
    srv = start_server(tmp_path_factory.mktemp("answer_spool"))
    headers, template_id = big_template(srv)
    yield srv, headers, template_id
    srv.stop()


def test_a_large_answer_is_spooled_in_the_data_directory(site):
    srv, headers, template_id = site
    raw = answer_request(srv.port, headers, template_id)
    received = raw.recv(4096)
    assert received.startswith(b"HTTP/1.1 200 "), received[:200]
    incoming = srv.data_dir / "uploads" / ".incoming"
    spooled = [t for t in deleted_files(srv.proc.pid) if t.startswith(str(incoming) + "/")]
    elsewhere = [t for t in deleted_files(srv.proc.pid)
                 if t.startswith("/tmp/") and not t.startswith(str(srv.data_dir) + "/")]
    assert len(spooled) == 1 and Path(spooled[0]).name.startswith(".spool_"), spooled
    assert elsewhere == []
    assert list(incoming.iterdir()) == []
    assert_whole(*read_answer(raw, received))
    for _ in range(200):  # let go of once the last byte left
        if not [t for t in deleted_files(srv.proc.pid) if t.startswith(str(incoming))]:
            break
        time.sleep(0.01)
    assert [t for t in deleted_files(srv.proc.pid) if t.startswith(str(incoming))] == []


def spool_files_of(srv):
    incoming = str(srv.data_dir / "uploads" / ".incoming") + "/"
    return [t for t in deleted_files(srv.proc.pid) if t.startswith(incoming)]


def test_a_spooled_answer_is_compressed_from_its_file_as_it_is_sent(site):
    srv, headers, template_id = site
    raw = answer_request(srv.port, headers, template_id, "Accept-Encoding: gzip\r\n")
    reader = WireReader(raw)
    status, head = reader.head()
    assert (status, head["content-encoding"], head["transfer-encoding"]) == (200, "gzip",
                                                                              "chunked")
    first = reader.chunk()
    assert len(spool_files_of(srv)) == 1  # read a piece at a time, never held whole
    body = gzip.decompress(first + b"".join(reader.chunks()))
    # The file goes before the server closes its side, once the last chunk has left.
    assert reader.held == b"" and raw.recv(1) == b""
    raw.close()
    assert spool_files_of(srv) == []
    assert len(body) > 5 << 20
    assert_rows(body)


def test_an_answer_that_cannot_be_stored_says_so_in_the_log(site):
    srv, headers, template_id = site
    incoming = srv.data_dir / "uploads" / ".incoming"
    shutil.rmtree(incoming, ignore_errors=True)
    incoming.write_text("in the way")
    try:
        head, body = read_answer(answer_request(srv.port, headers, template_id))
    finally:
        incoming.unlink()
    assert head.startswith("HTTP/1.1 500 "), head
    assert json.loads(body) == {"detail": "Internal server error, please try again later"}
    assert (f"500 internal: The answer could not be stored: Could not create a temporary file: "
            f"cannot create {incoming}") in srv.stderr_text()
    # The output was written, and stays listed with its row as the run left it.
    db = sqlite3.connect(srv.data_dir / "tabulon.db")
    status, output = db.execute("SELECT status, output_file FROM report_run_logs "
                                "ORDER BY id DESC LIMIT 1").fetchone()
    db.close()
    assert status == "success" and Path(output).is_file()


def tiny_tmp_wrapper(folder):
    """An executable that starts the server in a mount namespace of its own whose /tmp is a
    1 MiB tmpfs; none when this machine does not let the test make one."""
    probe = ["unshare", "--mount", "--propagation", "private"]
    if os.geteuid() != 0:
        probe = ["unshare", "--map-root-user", "--mount", "--propagation", "private"]
    if shutil.which("unshare") is None or subprocess.run(
            [*probe, "sh", "-c", "mount -t tmpfs -o size=1m tmpfs /tmp"],
            capture_output=True).returncode != 0:
        return None
    wrapper = folder / "tiny-tmp-server"
    # The server is opened before the small /tmp covers it: the checkout may lie under /tmp.
    wrapper.write_text("#!/bin/sh\n"
                       "exec " + " ".join(probe) + " sh -c "
                       "'exec 3<\"$0\" && mount -t tmpfs -o size=1m tmpfs /tmp && "
                       "exec /proc/self/fd/3 \"$@\"' "
                       f"'{BIN}' \"$@\"\n")
    wrapper.chmod(0o755)
    return wrapper


def test_a_large_answer_is_sent_whole_while_tmp_is_tiny():
    # Outside /tmp, which the server's namespace covers with its own small one.
    folder = Path(tempfile.mkdtemp(prefix="tbn-tiny-tmp-", dir="/var/tmp"))
    try:
        wrapper = tiny_tmp_wrapper(folder)
        if wrapper is None:
            pytest.skip("no mount namespace with a small /tmp can be made here")
        srv = start_server(folder / "data", binary=wrapper)
        try:
            headers, template_id = big_template(srv)
            for _ in range(2):
                assert_whole(*read_answer(answer_request(srv.port, headers, template_id)))
            assert "500 internal" not in srv.stderr_text()
        finally:
            srv.stop()
    finally:
        shutil.rmtree(folder, ignore_errors=True)
