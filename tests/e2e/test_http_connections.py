"""Connections held open without a request do not keep a new request waiting."""
import os
import resource
import socket
import time

import pytest
import requests

from conftest import start_server
from report_setup import account

IDLE = 2000


@pytest.fixture
def server_started_with_1024_descriptors(tmp_path):
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    if hard != resource.RLIM_INFINITY and hard < IDLE + 200:
        pytest.skip(f"the hard descriptor limit {hard} is below what the test needs")
    # The common default that a server inherits; restored for the client's own sockets.
    resource.setrlimit(resource.RLIMIT_NOFILE, (1024, hard))
    try:
        srv = start_server(tmp_path)
    finally:
        resource.setrlimit(resource.RLIMIT_NOFILE, (max(soft, IDLE + 200), hard))
    yield srv
    srv.stop()
    resource.setrlimit(resource.RLIMIT_NOFILE, (soft, hard))


def test_idle_connections_do_not_delay_a_new_request(server_started_with_1024_descriptors):
    srv = server_started_with_1024_descriptors
    idle = [socket.create_connection(("127.0.0.1", srv.port)) for _ in range(IDLE)]
    try:
        started = time.monotonic()
        r = srv.get("/api/auth/me")
        waited = time.monotonic() - started
        assert r.status_code == 401
        # Idle connections are dropped after 5 s; a request queued behind them waits that long.
        assert waited < 3, f"answered after {waited:.1f} s"
    finally:
        for s in idle:
            s.close()
    assert srv.proc.poll() is None


def test_a_reader_at_twice_the_floor_is_not_cut_while_the_send_buffer_drains(srv, db):
    """The kernel takes nothing new while a full send buffer drains at 2 KiB/s; the reader is
    judged by what it took. Read slowly over two of the server's 30 s windows, then fast."""
    admin = account(srv, db, "admin")["headers"]
    body = os.urandom(3 << 20).hex()  # 6 MiB: more than the send buffer and the reader's hold
    r = requests.post(srv.url + "/api/templates/upload", headers=admin, timeout=300,
                      data={"name": "slowly read"}, files={"file": ("big.txt", body.encode())})
    assert r.status_code == 200, r.text
    tpl = r.json()["data"]["id"]
    with socket.create_connection(("127.0.0.1", srv.port), timeout=30) as sock:
        sock.sendall(f"GET /api/templates/{tpl}/download HTTP/1.1\r\nHost: t\r\n"
                     f"Authorization: {admin['Authorization']}\r\nConnection: close\r\n\r\n"
                     .encode())
        received = bytearray()
        started = time.monotonic()
        while time.monotonic() - started < 66:  # the reader's pace, not a wait for the server
            piece = sock.recv(512)
            if not piece:
                break
            received += piece
            time.sleep(0.25)
        while piece:
            piece = sock.recv(1 << 20)
            received += piece
    head, _, got = bytes(received).partition(b"\r\n\r\n")
    assert head.startswith(b"HTTP/1.1 200 "), head[:200]
    assert len(got) == len(body), f"cut after {len(got)} of {len(body)} bytes"
    assert got == body.encode()
