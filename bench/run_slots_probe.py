#!/usr/bin/python3
"""What many report runs at once make the server hold, and what table lists to a host that never
answers leave other users, for one or more binaries side by side on loopback.

For each binary (--before and --after, or --bin, each may be given with --env NAME=VALUE to add
to its environment) a fresh server on a fresh data directory gets a SQLite data source of 10 000
rows x 10 columns of 80-character values, a workbook template over it (an answer of about 24 MB)
and an Operator and a Viewer. Then:
- runs: for each count of --concurrent, that many POST /api/reports/run of the Operator at once;
  the statuses, the server's peak (VmHWM, reset before the round) and its VmRSS idle, at once
  after the round and --settle seconds later;
- silent: --lists GET /api/datasources/{id}/tables at once of the Operator, on a source whose
  host is a local listener that accepts and never answers, sent from raw sockets of one thread
  that leave after --hold seconds; meanwhile the Viewer's GET /api/datasources one after
  another: how many were answered, their median and worst time, and how many lists were refused
  at once. --threaded-lists sends them from a thread each instead.
--server-cores pins the server to some cores and the probe to the rest. Allocators and arena
limits compare on one binary through its environment, e.g.
  --bin B --bin B,MALLOC_ARENA_MAX=2 --bin B,LD_PRELOAD=/usr/lib/x86_64-linux-gnu/libjemalloc.so.2
and rounds of the same count as --concurrent 100,100,100.
"""
import argparse
import io
import os
import socket
import sqlite3
import statistics
import sys
import tempfile
import threading
import time
from pathlib import Path

import openpyxl
import requests

ROOT = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "tests" / "e2e"))
from conftest import start_server  # noqa: E402

ROWS, COLS, WIDTH = 10000, 10, 80


def make_source(path):
    connection = sqlite3.connect(path)
    connection.execute(f"CREATE TABLE big ({', '.join(f'c{i} TEXT' for i in range(COLS))})")
    connection.executemany(
        f"INSERT INTO big VALUES ({','.join('?' * COLS)})",
        [[f"r{r}c{c}".ljust(WIDTH, "x") for c in range(COLS)] for r in range(ROWS)])
    connection.commit()
    connection.close()


def template_bytes():
    wb = openpyxl.Workbook()
    ws = wb.active
    for c in range(COLS):
        ws.cell(1, c + 1, f"Column {c}")
    ws["A2"] = "{% big vfill %}"
    out = io.BytesIO()
    wb.save(out)
    return out.getvalue()


def status_mib(pid, key):
    for line in Path(f"/proc/{pid}/status").read_text().splitlines():
        if line.startswith(key + ":"):
            return int(line.split()[1]) / 1024
    return 0.0


def reset_peak(pid):
    Path(f"/proc/{pid}/clear_refs").write_text("5")


class SilentHost:
    def __init__(self):
        self.listener = socket.create_server(("127.0.0.1", 0), backlog=1024)
        self.port = self.listener.getsockname()[1]
        self.taken = []
        threading.Thread(target=self._accept, daemon=True).start()

    def _accept(self):
        while True:
            try:
                self.taken.append(self.listener.accept()[0])
            except OSError:
                return

    def close(self):
        self.listener.close()
        for connection in self.taken:
            connection.close()


def account(server, db, name, role):
    requests.post(server.url + "/api/auth/register",
                  json={"username": name, "password": name + "-pw"}).raise_for_status()
    if role:
        db.execute("UPDATE users SET is_active=1, role_id=(SELECT id FROM roles WHERE name=?) "
                   "WHERE username=?", (role, name))
    token = requests.post(server.url + "/api/auth/login",
                          json={"username": name, "password": name + "-pw"}).json()["token"]
    return {"Authorization": f"Bearer {token}"}


def runs_round(server, headers, template_id, count, settle):
    pid = server.proc.pid
    idle = status_mib(pid, "VmRSS")
    reset_peak(pid)
    statuses = {}
    lock = threading.Lock()

    def one():
        try:
            r = requests.post(server.url + "/api/reports/run", headers=headers, timeout=900,
                              json={"template_id": template_id, "param_values": {}})
            key = r.status_code
        except requests.RequestException as e:
            key = type(e).__name__
        with lock:
            statuses[key] = statuses.get(key, 0) + 1

    threads = [threading.Thread(target=one) for _ in range(count)]
    started = time.monotonic()
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    took = time.monotonic() - started
    peak = status_mib(pid, "VmHWM")
    right_after = status_mib(pid, "VmRSS")
    time.sleep(settle)
    return {"idle": idle, "peak": peak, "after": right_after,
            "settled": status_mib(pid, "VmRSS"), "statuses": statuses, "seconds": took}


def held_lists(server, operator, source_id, lists):
    """The table lists as raw sockets of this one thread: each request is sent and its socket
    kept open, unread, until the caller closes it, so that no client thread of the probe
    competes with the Viewer's timing."""
    host, port = server.url.removeprefix("http://").rsplit(":", 1)
    request = (f"GET /api/datasources/{source_id}/tables HTTP/1.1\r\nHost: {host}\r\n"
               f"Authorization: {operator['Authorization']}\r\n\r\n").encode()
    held = []
    for _ in range(lists):
        connection = socket.create_connection((host, int(port)))
        connection.sendall(request)
        held.append(connection)
    return held


def threaded_lists(server, operator, source_id, lists, hold):
    """The table lists as a client thread each, which leaves after `hold` seconds."""
    def held_list():
        try:
            requests.get(f"{server.url}/api/datasources/{source_id}/tables", headers=operator,
                         timeout=hold)
        except requests.RequestException:
            pass  # the client leaves

    threads = [threading.Thread(target=held_list) for _ in range(lists)]
    for t in threads:
        t.start()
    return threads


def silent_round(server, operator, viewer, source_id, lists, hold, threaded):
    times = []
    if threaded:
        threads = threaded_lists(server, operator, source_id, lists, hold)
        held = []
    else:
        held = held_lists(server, operator, source_id, lists)
    try:
        end = time.monotonic() + hold
        while time.monotonic() < end:
            started = time.monotonic()
            r = requests.get(server.url + "/api/datasources", headers=viewer, timeout=60)
            r.raise_for_status()
            times.append(time.monotonic() - started)
        refused = sum(b"HTTP/1.1 400" in c.recv(65536) for c in held if readable(c))
    finally:
        for connection in held:
            connection.close()  # the clients leave
        for t in threads if threaded else []:
            t.join()
    return {"answered": len(times), "median_ms": statistics.median(times) * 1000,
            "worst_ms": max(times) * 1000, "refused": refused}


def readable(connection):
    connection.setblocking(False)
    try:
        return bool(connection.recv(1, socket.MSG_PEEK))
    except BlockingIOError:
        return False


def probe(binary, env, args, work):
    data = work / f"data-{len(list(work.iterdir()))}"
    server = start_server(data, binary=binary, env=env)
    if args.server_cores:
        # Every thread the server has so far; those it starts later inherit it.
        for task in Path(f"/proc/{server.proc.pid}/task").iterdir():
            os.sched_setaffinity(int(task.name), args.server_cores)
    db = sqlite3.connect(server.data_dir / "tabulon.db", isolation_level=None)
    try:
        account(server, db, "boss", None)
        operator = account(server, db, "olga", "operator")
        viewer = account(server, db, "vera", "viewer")
        r = requests.post(server.url + "/api/datasources", headers=operator,
                          json={"name": "big", "db_type": "sqlite",
                                "file_path": str(work / "big.db")})
        r.raise_for_status()
        requests.post(server.url + "/api/datasets", headers=operator,
                      json={"datasource_id": r.json()["data"]["id"], "name": "big",
                            "query_sql": "SELECT * FROM big"}).raise_for_status()
        r = requests.post(server.url + "/api/templates/upload", headers=operator,
                          files={"file": ("big.xlsx", template_bytes())}, data={"name": "big"})
        r.raise_for_status()
        template_id = r.json()["data"]["id"]
        if args.concurrent:
            one = requests.post(server.url + "/api/reports/run", headers=operator, timeout=300,
                                json={"template_id": template_id, "param_values": {}})
            one.raise_for_status()
            print(f"  one answer: {len(one.content) / 1e6:.1f} MB")
        for count in args.concurrent:
            m = runs_round(server, operator, template_id, count, args.settle)
            print(f"  runs x{count:<4} idle {m['idle']:7.0f} MiB  peak {m['peak']:7.0f} MiB  "
                  f"after {m['after']:7.0f} MiB  {args.settle:.0f} s later {m['settled']:7.0f} MiB"
                  f"  {m['seconds']:6.1f} s  statuses {m['statuses']}", flush=True)
        if args.lists:
            silent = SilentHost()
            try:
                r = requests.post(server.url + "/api/datasources", headers=operator,
                                  json={"name": "silent", "db_type": "postgresql",
                                        "host": "127.0.0.1", "port": silent.port, "user": "u",
                                        "password": "p", "database": "d"})
                r.raise_for_status()
                m = silent_round(server, operator, viewer, r.json()["data"]["id"], args.lists,
                                 args.hold, args.threaded_lists)
                print(f"  silent x{args.lists}: viewer answered {m['answered']} in {args.hold:.0f}"
                      f" s, median {m['median_ms']:.1f} ms, worst {m['worst_ms']:.1f} ms;"
                      f" {m['refused']} lists refused at once", flush=True)
            finally:
                silent.close()
    finally:
        db.close()
        server.stop()


def cores(text):
    first, _, last = text.partition("-")
    return set(range(int(first), int(last or first) + 1))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--before", help="the binary before the change")
    parser.add_argument("--after", help="the binary after the change")
    parser.add_argument("--bin", action="append", default=[],
                        help="another binary, as PATH or PATH,NAME=VALUE,... for its environment")
    parser.add_argument("--concurrent", type=lambda t: [int(x) for x in t.split(",") if x],
                        default=[1, 10, 50, 100])
    parser.add_argument("--settle", type=float, default=5.0)
    parser.add_argument("--lists", type=int, default=300)
    parser.add_argument("--hold", type=float, default=20.0)
    parser.add_argument("--threaded-lists", action="store_true",
                        help="send the table lists from a client thread each, as before")
    parser.add_argument("--server-cores", type=cores, default=None,
                        help="pin the server to these cores, e.g. 0-3 (the probe to the others)")
    args = parser.parse_args()
    if args.server_cores:
        os.sched_setaffinity(0, set(range(os.cpu_count())) - args.server_cores)
    binaries = [b for b in (args.before, args.after) if b] + args.bin
    if not binaries:
        parser.error("name a binary: --before, --after or --bin")
    with tempfile.TemporaryDirectory(prefix="run-slots-") as folder:
        work = Path(folder)
        make_source(work / "big.db")
        for spec in binaries:
            path, *pairs = spec.split(",")
            env = dict(pair.split("=", 1) for pair in pairs)
            print(f"{path} {env or ''}", flush=True)
            probe(path, env, args, work)


if __name__ == "__main__":
    main()
