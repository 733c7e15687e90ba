"""The key file of a data directory without TBN_SECRET_KEY: made once, never replaced. Servers
started at once on one fresh folder end with one key and accept each other's tokens, and none
dies preparing the configuration database; a key file that holds no usable key stops the start
with a message and is left as it was."""
import os
import sqlite3
import subprocess
import time

import pytest
import requests

from conftest import BIN, free_port, run_binary


class Started:
    """A server started without waiting for it, so that several start at the same moment."""

    def __init__(self, data_dir, name):
        self.port = free_port()
        self.url = f"http://127.0.0.1:{self.port}"
        env = {k: v for k, v in os.environ.items() if not k.startswith("TBN_")}
        env["TBN_DATA_DIR"] = str(data_dir)
        self.out = open(data_dir.parent / f"{name}.out", "w+b")
        self.err = open(data_dir.parent / f"{name}.err", "w+b")
        self.proc = subprocess.Popen([str(BIN), "--host", "127.0.0.1", "--port", str(self.port)],
                                     stdin=subprocess.DEVNULL, stdout=self.out, stderr=self.err,
                                     env=env)

    def text(self, stream):
        stream.seek(0)
        return stream.read().decode(errors="replace")

    def wait_ready(self):
        deadline = time.time() + 60
        while time.time() < deadline:
            if "Server started" in self.text(self.out):
                return
            assert self.proc.poll() is None, f"exited {self.proc.returncode}: {self.text(self.err)}"
            time.sleep(0.02)
        raise AssertionError("did not start: " + self.text(self.err))

    def stop(self):
        """Its exit code and what it wrote to the error stream."""
        if self.proc.poll() is None:
            self.proc.send_signal(2)
            # A sanitizer build's exit checks for leaks; on two busy cores that has taken over 20 s.
            self.proc.wait(timeout=60)
        errors = self.text(self.err)
        self.out.close()
        self.err.close()
        return self.proc.returncode, errors


def token(url, username):
    r = requests.post(url + "/api/auth/login", json={"username": username, "password": "pw"},
                      timeout=30)
    assert r.status_code == 200, r.text
    return r.json()["token"]


def me(url, bearer):
    return requests.get(url + "/api/auth/me", headers={"Authorization": f"Bearer {bearer}"},
                        timeout=30).status_code


def test_servers_started_at_once_on_one_folder_share_one_key(tmp_path):
    # Several rounds: the start-up race the key and the seeding once lost is a matter of timing.
    for round_ in range(3):
        data_dir = tmp_path / f"round{round_}" / "data"
        data_dir.mkdir(parents=True)
        servers = [Started(data_dir, f"s{i}") for i in range(2)]
        try:
            for s in servers:
                s.wait_ready()
            first, second = servers
            r = requests.post(first.url + "/api/auth/register",
                              json={"username": "root", "password": "pw"}, timeout=30)
            assert r.status_code == 200, r.text
            for signer, checker in ((first, second), (second, first)):
                assert me(checker.url, token(signer.url, "root")) == 200
            db = sqlite3.connect(data_dir / "tabulon.db")
            roles = [r[0] for r in db.execute("SELECT name FROM roles ORDER BY id")]
            sources = db.execute("SELECT COUNT(*) FROM datasource_configs").fetchone()[0]
            db.close()
            assert roles == ["admin", "operator", "viewer"]
            assert sources == 1  # the demo source, seeded once
            key = (data_dir / "secret.key").read_text()
            assert len(key) >= 32 and (data_dir / "secret.key").stat().st_mode & 0o777 == 0o600
            assert [p.name for p in data_dir.glob(".secret.key*")] == []
        finally:
            ended = [s.stop() for s in servers]
        for code, errors in ended:
            assert code == 0, errors
            assert "UNIQUE constraint" not in errors


@pytest.mark.parametrize("content", [b"", b"\n", b"  \r\n  \n", b"\xff\xfe not text\n"],
                         ids=["empty", "newline", "blanks", "not-utf8"])
def test_a_key_file_without_a_usable_key_stops_the_start_and_stays(tmp_path, content):
    data_dir = tmp_path / "data"
    data_dir.mkdir()
    key_file = data_dir / "secret.key"
    key_file.write_bytes(content)
    key_file.chmod(0o644)
    before = key_file.stat()
    port = str(free_port())
    done = run_binary(["--host", "127.0.0.1", "--port", port], data_dir, timeout=30)
    assert done.returncode == 1
    assert "Server started" not in done.stdout
    assert str(key_file) in done.stderr
    assert ("is blank" if content.strip() == b"" else "does not hold a usable key") in done.stderr
    assert "it was left as it is" in done.stderr
    after = key_file.stat()
    assert key_file.read_bytes() == content
    assert (after.st_ino, after.st_mode, after.st_mtime_ns) == (
        before.st_ino, before.st_mode, before.st_mtime_ns)


def test_a_key_path_that_cannot_be_read_stops_the_start_and_stays(tmp_path):
    data_dir = tmp_path / "data"
    (data_dir / "secret.key").mkdir(parents=True)
    (data_dir / "secret.key" / "inside").write_text("kept")
    done = run_binary(["--host", "127.0.0.1", "--port", str(free_port())], data_dir, timeout=30)
    assert done.returncode == 1
    assert f"cannot read {data_dir / 'secret.key'}" in done.stderr
    assert (data_dir / "secret.key" / "inside").read_text() == "kept"
