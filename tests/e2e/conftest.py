"""Starts the built server on a free loopback port with a fresh data directory."""
import os
import re
import socket
import sqlite3
import subprocess
import sys
import time
from pathlib import Path

import pytest
import requests

ROOT = Path(__file__).resolve().parents[2]
BIN = Path(os.environ.get("TBN_BIN", ROOT / "build" / "tabulon"))
TEST_SECRET_KEY = "e2e-test-secret-key"


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Server:
    def __init__(self, data_dir, env=None, args=None, secret_key=TEST_SECRET_KEY, binary=BIN):
        self.data_dir = Path(data_dir)
        self.data_dir.mkdir(parents=True, exist_ok=True)
        self.port = free_port()
        self.url = f"http://127.0.0.1:{self.port}"
        full_env = {k: v for k, v in os.environ.items() if not k.startswith("TBN_")}
        full_env["TBN_DATA_DIR"] = str(self.data_dir)
        if secret_key is not None:
            full_env["TBN_SECRET_KEY"] = secret_key
        full_env.update(env or {})
        # Parallel test processes pick free ports independently: one may take the port between
        # its probe and the server's bind, so a lost port is tried again with another.
        for attempt in range(5):
            if attempt:
                self.port = free_port()
                self.url = f"http://127.0.0.1:{self.port}"
            self._out = open(self.data_dir / "server.out", "w+b")
            self._err = open(self.data_dir / "server.err", "w+b")
            self.proc = subprocess.Popen(
                [str(binary), "--host", "127.0.0.1", "--port", str(self.port), *(args or [])],
                stdin=subprocess.DEVNULL, stdout=self._out, stderr=self._err, env=full_env)
            if self._wait_ready():
                return
            self._out.close()
            self._err.close()

    def _wait_ready(self):
        """True once the server has started; False when it could not take its port."""
        deadline = time.time() + 60
        while time.time() < deadline:
            if b"Server started" in self.stdout_text().encode():
                return True
            if self.proc.poll() is not None:
                if "Failed to bind" in self.stdout_text() + self.stderr_text():
                    return False
                raise RuntimeError(f"server exited {self.proc.returncode}: {self.stderr_text()}")
            time.sleep(0.05)
        raise RuntimeError("server did not start: " + self.stderr_text())

    def stdout_text(self):
        return (self.data_dir / "server.out").read_text(errors="replace")

    def stderr_text(self):
        return (self.data_dir / "server.err").read_text(errors="replace")

    def get(self, path, **kw):
        return requests.get(self.url + path, **{"timeout": 30, **kw})

    def post(self, path, **kw):
        return requests.post(self.url + path, **{"timeout": 30, **kw})

    def put(self, path, **kw):
        return requests.put(self.url + path, **{"timeout": 30, **kw})

    def delete(self, path, **kw):
        return requests.delete(self.url + path, **{"timeout": 30, **kw})

    def stop(self):
        if self.proc.poll() is None:
            self.proc.send_signal(2)
            try:
                self.proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        self._out.close()
        self._err.close()


def built_page(name):
    """The bytes the build makes of the page web/en/templates/<name>, its pieces put in and its
    drawings drawn; served, its references to built-in files carry versions (without_versions)."""
    sys.path.insert(0, str(ROOT / "scripts"))
    try:
        import join_pages
    finally:
        sys.path.pop(0)
    return join_pages.join(ROOT / "web/en/partials", ROOT / "web/en/templates" / name,
                           ROOT / "web/node_modules/@fortawesome/fontawesome-free/svgs/solid")


# The version the build appends to a reference to a built-in file: its entity tag.
VERSION = re.compile(rb"\?v=([0-9a-f]{32})(?=[\"')])")


def without_versions(body):
    """A served page, script or style sheet as its source names the built-in files."""
    return VERSION.sub(b"", body)


def start_server(data_dir, env=None, args=None, secret_key=TEST_SECRET_KEY, binary=BIN):
    return Server(data_dir, env=env, args=args, secret_key=secret_key, binary=binary)


def run_binary(args, data_dir, env=None, binary=BIN, timeout=60):
    """Runs the binary to its end (options that do not serve); stdin is closed."""
    full_env = {k: v for k, v in os.environ.items() if not k.startswith("TBN_")}
    full_env["TBN_DATA_DIR"] = str(data_dir)
    full_env.update(env or {})
    return subprocess.run([str(binary), *args], stdin=subprocess.DEVNULL, capture_output=True,
                          env=full_env, timeout=timeout, text=True)


@pytest.fixture(scope="session")
def server(tmp_path_factory):
    s = start_server(tmp_path_factory.mktemp("server"))
    yield s
    s.stop()


@pytest.fixture(scope="module")
def srv(tmp_path_factory, request):
    """A server of the test module's own, for tests that need an empty users table."""
    s = start_server(tmp_path_factory.mktemp(request.module.__name__.removeprefix("test_")))
    yield s
    s.stop()


@pytest.fixture(scope="module")
def db(srv):
    """The module server's configuration database, for set-up the API does not offer."""
    connection = sqlite3.connect(srv.data_dir / "tabulon.db", isolation_level=None)
    yield connection
    connection.close()
