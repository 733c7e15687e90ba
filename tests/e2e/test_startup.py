"""Start-up: command line, data directory, configuration database, routing basics."""
import os
import shutil
import socket
import sqlite3
import subprocess

import pytest
import requests

from conftest import BIN, run_binary, start_server, free_port

USAGE = """Tabulon Online v2.4.0.13 — Tabulon (Web Edition)

Usage:
  TabulonWeb [options]

Server options:
  --host <addr>   Listen address (default 0.0.0.0, override with TBN_WEB_HOST)
  --port <port>   Listen port (default 12315, override with TBN_WEB_PORT)

Demo data:
  --seed-demo         Seed the built-in demo data into the data directory (idempotent; a brand-new install is seeded automatically)

Data directory:
  By default uploads/ next to the executable (templates/reports/databases); override with TBN_DATA_DIR.
  No account is pre-created on first start: use the Register tab on the login page. The first account registered becomes the Super Administrator; every later registration requires Super Administrator approval.
"""

BANNER = "=" * 48 + "\n Tabulon Online v2.4.0.13 - Web Edition\n" + "=" * 48 + "\n"


def test_help_prints_usage_with_builtin_defaults_and_touches_nothing(tmp_path):
    data = tmp_path / "data"
    for args in (["--help"], ["-h"], ["x", "--port", "1", "-h"]):
        done = run_binary(args, data, env={"TBN_WEB_HOST": "1.2.3.4", "TBN_WEB_PORT": "999"})
        assert done.returncode == 0
        assert done.stdout == USAGE
        assert done.stderr == ""
    assert not data.exists()


def test_fresh_data_directory(server):
    for folder in ("templates", "reports", "data", "apks"):
        assert (server.data_dir / "uploads" / folder).is_dir()
    db = sqlite3.connect(server.data_dir / "tabulon.db")
    tables = {r[0] for r in db.execute(
        "SELECT name FROM sqlite_master WHERE type='table' AND name NOT LIKE 'sqlite_%'")}
    assert tables == {"roles", "users", "report_groups", "messages", "app_versions",
                      "datasource_configs", "datasets", "dataset_params", "report_templates",
                      "app_reports", "report_run_logs", "settings", "role_reports", "user_reports"}
    roles = db.execute("SELECT name, display_name, description, is_system FROM roles ORDER BY id").fetchall()
    assert roles == [("admin", "Super Administrator", "System initialized role", 1),
                     ("operator", "Operator", "System initialized role", 1),
                     ("viewer", "Viewer", "System initialized role", 1)]
    # A fresh data directory is seeded with the demo content before the banner.
    assert server.stdout_text().startswith(
        "Built-in demo data injected (demo data sources / datasets / demo reports)\n" + BANNER)
    assert f"Server started: http://127.0.0.1:{server.port}\n" in server.stdout_text()


def test_unknown_api_paths_answer_404_with_empty_body(server):
    for path in ("/api/unknown", "/api/reports/no/such/route", "/api/nothing/here"):
        r = server.get(path)
        assert r.status_code == 404, path
        assert r.content == b"", path


def _environ(pid):
    raw = open(f"/proc/{pid}/environ", "rb").read().split(b"\0")
    return dict(item.decode().split("=", 1) for item in raw if b"=" in item)


def test_allocator_keeps_freed_memory_unless_the_operator_chose(tmp_path, monkeypatch):
    monkeypatch.delenv("GLIBC_TUNABLES", raising=False)
    own = start_server(tmp_path / "own")
    try:
        # The C library rewrites the variable as it reads it; ours is there all the same.
        assert _environ(own.proc.pid)["GLIBC_TUNABLES"].startswith("glibc.malloc.trim_threshold=")
        assert own.get("/api/auth/me").status_code == 401  # the server started again serves
    finally:
        own.stop()
    chosen = start_server(tmp_path / "chosen", env={"GLIBC_TUNABLES": "glibc.malloc.arena_max=2"})
    try:
        assert _environ(chosen.proc.pid)["GLIBC_TUNABLES"] == "glibc.malloc.arena_max=2"
    finally:
        chosen.stop()


def test_port_options_and_environment(tmp_path):
    port = free_port()
    # A later --port wins; an invalid value is consumed and ignored; the environment is the base.
    s = start_server(tmp_path / "a", env={"TBN_WEB_PORT": "1"},
                     args=["--port", str(port), "--port", "abc"])
    try:
        assert f"Server started: http://127.0.0.1:{port}\n" in s.stdout_text()
        assert requests.get(f"http://127.0.0.1:{port}/api/unknown", timeout=10).status_code == 404
    finally:
        s.stop()


def test_port_zero_shows_configured_text(tmp_path):
    env = {k: v for k, v in os.environ.items() if not k.startswith("TBN_")}
    env["TBN_DATA_DIR"] = str(tmp_path)
    proc = subprocess.Popen([str(BIN), "--host", "127.0.0.1", "--port", "0"], stdin=subprocess.DEVNULL,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env, text=True)
    try:
        lines = []
        for _ in range(10):
            line = proc.stdout.readline()
            lines.append(line)
            if line.startswith("Server started"):
                break
        assert "Server started: http://127.0.0.1:0\n" in lines
    finally:
        proc.send_signal(2)
        proc.wait(timeout=10)


def test_bind_failure_reports_and_exits_1(tmp_path):
    exe_dir = tmp_path / "bin"
    exe_dir.mkdir()
    binary = exe_dir / "tabulon"
    shutil.copy(BIN, binary)
    with socket.socket() as taken:
        taken.bind(("127.0.0.1", 0))
        taken.listen()
        port = taken.getsockname()[1]
        done = run_binary(["--host", "127.0.0.1", "--port", str(port)], tmp_path / "data", binary=binary)
    assert done.returncode == 1
    message = (f"Failed to bind 127.0.0.1:{port}: Address already in use "
               "(hint: Port may already be in use. Try another port (--port 18080).)")
    assert f"\nStartup failed: {message}\n" in done.stderr
    report = (exe_dir / "startup_error_report.txt").read_text()
    assert report.startswith("Time: ")
    assert f"\nError: {message}\n\nCommon causes:\n  1. Port already in use" in report
    assert report.endswith("  4. Blocked by antivirus software (add this program to the allowlist)\n")
    assert f"Error details written to: {exe_dir / 'startup_error_report.txt'}" in done.stderr
    assert "Press Enter to close this window…" in done.stderr


def test_unresolvable_host_from_help_text_is_a_bind_failure(tmp_path):
    exe_dir = tmp_path / "bin"
    exe_dir.mkdir()
    binary = exe_dir / "tabulon"
    shutil.copy(BIN, binary)
    done = run_binary(["--host", "--help"], tmp_path / "data", binary=binary)
    assert done.returncode == 1
    assert "Startup failed: Failed to bind --help:12315: " in done.stderr
    assert USAGE not in done.stdout


def make_folder(path):
    path.mkdir(parents=True)


def make_text_file(path):
    path.parent.mkdir(parents=True)
    path.write_text("name;amount\nNorth;12\n" * 300)


@pytest.mark.parametrize("make, detail", [
    (make_folder, "Failed to open application database: "),
    (make_text_file, "Failed to open application database: file is not a database"),
])
def test_crash_during_startup_writes_report_and_exits_101(tmp_path, make, detail):
    exe_dir = tmp_path / "bin"
    exe_dir.mkdir()
    binary = exe_dir / "tabulon"
    shutil.copy(BIN, binary)
    data = tmp_path / "data"
    make(data / "tabulon.db")
    done = run_binary(["--port", str(free_port())], data, binary=binary)
    assert done.returncode == 101
    report = (exe_dir / "startup_error_report.txt").read_text()
    assert report.startswith("Time: ")
    assert "\nCrash: " in report and detail in report
    assert 'An internal error occurred. See above or "startup_error_report.txt" in this folder.' in done.stderr
    assert "Press Enter to close this window…" in done.stderr


def test_seed_demo_prepares_database_and_ends(tmp_path):
    data = tmp_path / "data"
    done = run_binary(["--help", "--seed-demo"], data)
    assert done.returncode == 0
    assert "Demo data injected (data sources / datasets / demo templates)" in done.stdout
    assert USAGE not in done.stdout
    db = sqlite3.connect(data / "tabulon.db")
    assert db.execute("SELECT count(*) FROM sqlite_master WHERE type='table'").fetchone()[0] >= 14
    # The roles are seeded only by a normal start.
    assert db.execute("SELECT count(*) FROM roles").fetchone()[0] == 0
    for folder in ("templates", "reports", "data", "apks"):
        assert (data / "uploads" / folder).is_dir()


def test_data_folder_that_cannot_be_created_ends_with_1(tmp_path):
    blocker = tmp_path / "file"
    blocker.write_text("x")
    done = run_binary(["--port", str(free_port())], blocker / "sub")
    assert done.returncode == 1
    assert done.stderr.splitlines()[-1].startswith("Error: ")


def test_path_normalisation_reaches_the_same_route(server):
    # The shared server: registering here may or may not be the first account; either way it
    # signs in.
    server.post("/api/auth/register", json={"username": "norm", "password": "pw-norm-1"})
    db = sqlite3.connect(server.data_dir / "tabulon.db", isolation_level=None)
    db.execute("UPDATE users SET is_active=1 WHERE username='norm'")
    db.close()
    token = server.post("/api/auth/login", json={"username": "norm", "password": "pw-norm-1"}).json()["token"]
    auth = {"Authorization": f"Bearer {token}"}
    plain = server.get("/api/auth/me", headers=auth)
    assert plain.status_code == 200
    for path in ("/api/auth/me/", "/api//auth/me", "//api///auth//me//", "/api/auth/me?x=1//"):
        r = server.get(path, headers=auth)
        assert (r.status_code, r.json()) == (200, plain.json()), path
    # Without a token the route still answers (401), so the path was routed, not 404.
    assert server.get("/api//auth/me/").status_code == 401
