"""Connections held open without a request do not keep a new request waiting."""
import resource
import socket
import time

import pytest

from conftest import start_server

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
