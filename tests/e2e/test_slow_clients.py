"""Clients that send their request body slowly neither keep their connection for ever nor use up
the server's descriptors: a body gets 10 s plus a second per 4 KiB, and at the connection cap
the connections waiting longest for their request make room for new ones."""
import select
import socket
import stat
import time

import pytest
import requests

from conftest import BIN, start_server

LOGIN_HEAD = (b"POST /api/auth/login HTTP/1.1\r\nHost: test\r\nContent-Type: application/json\r\n"
              b"Content-Length: 8192\r\n\r\n")
DESCRIPTORS = 128


def answer_while_trickling(sock, seconds):
    """Sends a byte a second until the server answers; what it sent, empty when it did not."""
    received = b""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        readable, _, _ = select.select([sock], [], [], 1)
        if readable:
            part = sock.recv(65536)
            if not part:
                break
            received += part
            continue
        try:
            sock.sendall(b" ")
        except OSError:
            break
    return received


def test_a_trickling_body_gets_408_at_its_deadline_and_its_connection_closes(server):
    sock = socket.create_connection(("127.0.0.1", server.port))
    try:
        sock.sendall(LOGIN_HEAD + b'{"username":')
        started = time.monotonic()
        received = answer_while_trickling(sock, 16)
        waited = time.monotonic() - started
        assert received.startswith(b"HTTP/1.1 408 "), received[:200]
        assert b"Connection: close" in received
        assert received.endswith(b'{"detail":"The request body did not arrive in time"}')
        assert 9 < waited < 14, waited
        sock.settimeout(5)
        # The server hung up: the stream ends (or is reset by the bytes still in flight).
        try:
            assert sock.recv(100) == b""
        except ConnectionResetError:
            pass
    finally:
        sock.close()
    assert server.get("/api/auth/me").status_code == 401


@pytest.fixture
def server_with_few_descriptors(tmp_path):
    wrapper = tmp_path / "few-descriptors"
    wrapper.write_text(f'#!/bin/sh\nulimit -n {DESCRIPTORS}\nexec "{BIN}" "$@"\n')
    wrapper.chmod(wrapper.stat().st_mode | stat.S_IXUSR)
    srv = start_server(tmp_path / "data", binary=wrapper)
    yield srv
    srv.stop()


def test_more_slow_bodies_than_descriptors_leave_a_normal_request_answered(
        server_with_few_descriptors):
    srv = server_with_few_descriptors
    with open(f"/proc/{srv.proc.pid}/limits") as limits:
        assert any(line.startswith("Max open files") and f" {DESCRIPTORS} " in line
                   for line in limits)
    slow = []
    try:
        for _ in range(DESCRIPTORS + 72):
            sock = socket.create_connection(("127.0.0.1", srv.port), timeout=5)
            sock.sendall(LOGIN_HEAD + b'{"user')
            slow.append(sock)
        # Without room made, the request would wait in the backlog for the bodies' 30 s pause;
        # the wait allowed is well below that, yet above what a loaded test machine may take.
        for attempt in range(3):
            r = requests.get(srv.url + "/api/auth/me", timeout=15)
            assert r.status_code == 401
    finally:
        for sock in slow:
            sock.close()
    assert srv.proc.poll() is None
