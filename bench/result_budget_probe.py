#!/usr/bin/python3
"""The peak memory of requests whose query results are far larger than the server may hold: a
data preview of 4 000 000 rows of two cells (800 hex digits in one), a report run of 10 000 rows
of a 3 MB blob, and a preview of one row of 20 values of 30 MB, from SQLite; the 4 000 000-row
preview and the one-row preview also from PostgreSQL when TBN_TEST_PG_PORT names the test server
(scripts/test-databases).

Each request runs on a server of its own (TBN_BIN overrides build-rel/tabulon) on a fresh data
directory, with the query result budget at its default unless --budget-mb is given. The probe
prints the answer's status and the start of its text, the wall time, and the server's VmHWM
(peak resident set, read from /proc/<pid>/status once the answer is in). A server whose resident
set passes --ceiling-mb (sampled every 20 ms) is killed there, so that a server without a bound
cannot take the machine: its row reads "killed" and the peak it had reached.

Goal: every request peaks well under 1 GB and ends with the budget's failure.
"""
import argparse
import os
import sqlite3
import sys
import tempfile
import threading
import time
from pathlib import Path

import requests

ROOT = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "tests" / "e2e"))
import conftest  # noqa: E402
from report_setup import vfill_workbook  # noqa: E402

SQLITE_ROWS = ("WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c LIMIT 4000000) "
               "SELECT x, hex(randomblob(400)) FROM c")
SQLITE_BLOBS = ("WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c LIMIT 10000) "
                "SELECT x, randomblob(3000000) AS b FROM c")
SQLITE_WIDE = "SELECT " + ", ".join(f"randomblob(30000000) AS c{i}" for i in range(20))
PG_ROWS = "SELECT g, repeat(md5(g::text), 25) FROM generate_series(1, 4000000) g"
PG_WIDE = "SELECT " + ", ".join(f"repeat('x', 30000000) AS c{i}" for i in range(20))
MARIA_ROWS = "SELECT seq, REPEAT(MD5(seq), 25) FROM seq_1_to_4000000"
# The server's own max_allowed_packet (16 MB by default) bounds one value, not a row.
MARIA_WIDE = "SELECT " + ", ".join(f"REPEAT('x', 15000000) AS c{i}" for i in range(40))


def status_kib(pid, key):
    for line in Path(f"/proc/{pid}/status").read_text().splitlines():
        if line.startswith(key + ":"):
            return int(line.split()[1])
    raise RuntimeError(f"no {key} for {pid}")


class Ceiling(threading.Thread):
    """Kills the server once its resident set passes `ceiling_kib`; keeps the highest seen."""

    def __init__(self, proc, ceiling_kib):
        super().__init__(daemon=True)
        self.proc, self.ceiling_kib = proc, ceiling_kib
        self.killed, self.highest_kib = False, 0
        self.done = threading.Event()

    def run(self):
        while not self.done.wait(0.02):
            try:
                rss = status_kib(self.proc.pid, "VmRSS")
                self.highest_kib = max(self.highest_kib, status_kib(self.proc.pid, "VmHWM"))
            except (OSError, RuntimeError):
                return
            if rss > self.ceiling_kib:
                self.killed = True
                self.proc.kill()
                return


def probe(binary, label, source, sql, road, args):
    with tempfile.TemporaryDirectory(prefix="tbn-budget-probe-") as tmp:
        tmp = Path(tmp)
        server = conftest.start_server(tmp / "data", binary=binary)
        try:
            url = server.url
            requests.post(url + "/api/auth/register",
                          json={"username": "probe", "password": "pw-probe"}).raise_for_status()
            token = requests.post(url + "/api/auth/login",
                                  json={"username": "probe", "password": "pw-probe"}).json()
            headers = {"Authorization": "Bearer " + token["token"]}
            if args.budget_mb:
                requests.put(url + "/api/settings/query_result_max_mb", headers=headers,
                             json={"value": str(args.budget_mb)}).raise_for_status()
            if source == "sqlite":
                path = tmp / "empty.db"
                sqlite3.connect(path).close()
                fields = {"db_type": "sqlite", "file_path": str(path)}
            else:
                kind, port = {"pg": ("postgresql", "TBN_TEST_PG_PORT"),
                              "maria": ("mariadb", "TBN_TEST_MARIADB_PORT")}[source]
                fields = {"db_type": kind, "host": "127.0.0.1", "port": int(os.environ[port]),
                          "user": "tbn_test", "password": "tbn_test_pw", "database": "tbn_test"}
            r = requests.post(url + "/api/datasources", headers=headers,
                              json={"name": source, **fields})
            r.raise_for_status()
            r = requests.post(url + "/api/datasets", headers=headers,
                              json={"datasource_id": r.json()["data"]["id"], "name": "huge",
                                    "query_sql": sql})
            r.raise_for_status()
            dataset_id = r.json()["data"]["id"]
            if road == "run":
                r = requests.post(url + "/api/templates/upload", headers=headers,
                                  files={"file": ("huge.xlsx", vfill_workbook("huge"))},
                                  data={"name": "huge"})
                r.raise_for_status()
                template_id = r.json()["data"]["id"]
            ceiling = Ceiling(server.proc, args.ceiling_mb * 1024)
            ceiling.start()
            started = time.monotonic()
            try:
                if road == "run":
                    r = requests.post(url + "/api/reports/run", headers=headers, timeout=3600,
                                      json={"template_id": template_id, "param_values": {}})
                else:
                    r = requests.post(url + f"/api/datasets/{dataset_id}/preview",
                                      headers=headers, timeout=3600, json={"params": {}})
                answer = f"{r.status_code} {r.text[:110]}"
            except requests.RequestException as e:
                answer = f"no answer ({type(e).__name__})"
            seconds = time.monotonic() - started
            ceiling.done.set()
            ceiling.join()
            if ceiling.killed:
                peak_kib = ceiling.highest_kib
                answer = f"killed at the {args.ceiling_mb} MB ceiling"
            else:
                peak_kib = status_kib(server.proc.pid, "VmHWM")
            print(f"{label:<34} {seconds:7.1f} s  VmHWM {peak_kib / 1024:7.0f} MiB  {answer}",
                  flush=True)
        finally:
            server.stop()


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--ceiling-mb", type=int, default=4096)
    parser.add_argument("--budget-mb", type=int, default=0, help="0: the setting's default")
    args = parser.parse_args()
    binary = Path(os.environ.get("TBN_BIN", ROOT / "build-rel" / "tabulon"))
    print(f"server {binary}")
    scenarios = [("SQLite preview, 4 000 000 rows", "sqlite", SQLITE_ROWS, "preview"),
                 ("SQLite run, 10 000 x 3 MB", "sqlite", SQLITE_BLOBS, "run"),
                 ("SQLite preview, 1 row of 20 x 30 MB", "sqlite", SQLITE_WIDE, "preview")]
    if os.environ.get("TBN_TEST_PG_PORT"):
        scenarios += [("PostgreSQL preview, 4 000 000 rows", "pg", PG_ROWS, "preview"),
                      ("PostgreSQL preview, 1 row 20 x 30 MB", "pg", PG_WIDE, "preview")]
    if os.environ.get("TBN_TEST_MARIADB_PORT"):
        scenarios += [("MariaDB preview, 4 000 000 rows", "maria", MARIA_ROWS, "preview"),
                      ("MariaDB preview, 1 row 40 x 15 MB", "maria", MARIA_WIDE, "preview")]
    for label, source, sql, road in scenarios:
        probe(binary, label, source, sql, road, args)


if __name__ == "__main__":
    main()
