#!/usr/bin/python3
"""Concurrent app report runs of a 10000 x 10 workbook while sign-ins and lists keep answering,
beside the browser's run of the same workbook in the same server.

Starts the built server (TBN_BIN overrides build-rel/tabulon) on a fresh data directory with the
log at debug level, so that it reports every configuration-database lock hold of 1 ms or more.
A superuser makes a SQLite data source of 10000 rows of 10 columns, a dataset and a one-marker
workbook uploaded through the app; the viewer role is granted it. Each round, --concurrent
clients (wrk) run the browser's report run (POST /api/reports/run, the superuser: the peer) for
--seconds, then the app's (POST /api/reports/{id}/execute, a viewer), each client posting the
next run as soon as its answer has arrived, while one client signs in through the app again and
again (POST /api/login) and one asks the app's lists (GET /api/report_groups, GET /api/reports).
Prints the runs' rate and latencies, the sign-ins' and the lists' latencies meanwhile, and the
longest lock hold the server logged meanwhile.
"""
import argparse
import itertools
import re
import shutil
import sqlite3
import sys
import tempfile
import threading
import time
from pathlib import Path

import requests

ROOT = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "tests" / "e2e"))
sys.path.insert(0, str(ROOT / "bench"))
import conftest  # noqa: E402
from report_run_bench import (COLS, ROWS, make_source, template_bytes, vm_hwm_kib,  # noqa: E402
                              wrk_post)
from signin_bench import describe  # noqa: E402

HOLD = re.compile(r"configuration-database lock held ([0-9.]+) ms")
LISTS = ["/api/report_groups", "/api/reports"]


def sign_in(url, username, password):
    r = requests.post(url + "/api/auth/login", json={"username": username, "password": password})
    r.raise_for_status()
    return r.json()["token"]


def set_up(server, source):
    url = server.url
    for name in ("bench", "vic"):
        requests.post(url + "/api/auth/register",
                      json={"username": name, "password": "pw"}).raise_for_status()
    db = sqlite3.connect(server.data_dir / "tabulon.db", isolation_level=None)
    viewer = db.execute("SELECT id FROM roles WHERE name='viewer'").fetchone()[0]
    db.execute("UPDATE users SET is_active=1, role_id=? WHERE username='vic'", (viewer,))
    db.close()
    admin_token, vic_token = sign_in(url, "bench", "pw"), sign_in(url, "vic", "pw")
    admin = {"Authorization": f"Bearer {admin_token}"}
    r = requests.post(url + "/api/datasources", headers=admin,
                      json={"name": "big", "db_type": "sqlite", "file_path": str(source)})
    r.raise_for_status()
    requests.post(url + "/api/datasets", headers=admin,
                  json={"datasource_id": r.json()["data"]["id"], "name": "big",
                        "query_sql": "SELECT * FROM big"}).raise_for_status()
    r = requests.post(url + "/api/reports/upload", headers=admin,
                      files={"file": ("big.xlsx", template_bytes())}, data={"name": "big"})
    r.raise_for_status()
    report = r.json()["id"]
    requests.put(url + f"/api/admin/roles/{viewer}/reports", headers=admin,
                 json={"report_ids": [report]}).raise_for_status()
    return admin_token, vic_token, report


class Background:
    """One client signing in through the app, one asking the app's lists, until stopped."""

    def __init__(self, url, headers):
        self.url, self.headers = url, headers
        self.stop = threading.Event()
        self.sign_ins, self.lists, self.errors = [], [], []
        self.threads = [threading.Thread(target=self.sign_in_loop),
                        threading.Thread(target=self.list_loop)]

    def timed(self, samples, call):
        start = time.perf_counter()
        r = call()
        samples.append(time.perf_counter() - start)
        if r.status_code != 200:
            self.errors.append(r.status_code)

    def sign_in_loop(self):
        session = requests.Session()
        while not self.stop.is_set():
            self.timed(self.sign_ins, lambda: session.post(
                self.url + "/api/login", json={"username": "vic", "password": "pw"}, timeout=600))

    def list_loop(self):
        session = requests.Session()
        for path in itertools.cycle(LISTS):
            if self.stop.is_set():
                return
            self.timed(self.lists, lambda: session.get(self.url + path, headers=self.headers,
                                                       timeout=600))
            time.sleep(0.02)

    def __enter__(self):
        for t in self.threads:
            t.start()
        return self

    def __exit__(self, *exc):
        self.stop.set()
        for t in self.threads:
            t.join()


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--concurrent", type=int, default=8)
    parser.add_argument("--rounds", type=int, default=2)
    parser.add_argument("--seconds", type=int, default=4,
                        help="how long the clients keep running the report each round")
    args = parser.parse_args()
    binary = Path(conftest.os.environ.get("TBN_BIN", ROOT / "build-rel" / "tabulon"))
    work = Path(tempfile.mkdtemp(prefix="tbn_app_run_bench_"))
    source = work / "big.db"
    make_source(source)
    server = conftest.start_server(work / "data", env={"SPDLOG_LEVEL": "debug"}, binary=binary)
    try:
        admin, vic, report = set_up(server, source)
        runs = {  # path, body, token
            "browser": ("/api/reports/run", f'{{"template_id": {report}, "param_values": {{}}}}',
                        admin),
            "app": (f"/api/reports/{report}/execute", '{"params": {}}', vic),
        }
        vic_headers = {"Authorization": f"Bearer {vic}"}
        print(f"binary: {binary}; {args.concurrent} clients running the {ROWS} x {COLS} report "
              f"for {args.seconds} s")
        with Background(server.url, vic_headers) as idle:
            time.sleep(2.0)
        print(f"idle: app sign-in {describe(idle.sign_ins)}")
        print(f"      app lists   {describe(idle.lists)}")
        for round_no, kind in itertools.product(range(args.rounds), runs):
            log_start = len(server.stderr_text())
            path, body, token = runs[kind]
            with Background(server.url, vic_headers) as meanwhile:
                rate, failed, latency = wrk_post(server.url, path, body, token, args.concurrent,
                                                 args.seconds, work)
            holds = [float(h) for h in HOLD.findall(server.stderr_text()[log_start:])]
            print(f"round {round_no + 1}, {kind} runs: {rate:.1f} runs/s; latency median "
                  f"{latency.get('50', 0):.0f} ms, 99% {latency.get('99', 0):.0f} ms; "
                  f"failed answers {failed}")
            print(f"  app sign-in meanwhile {describe(meanwhile.sign_ins)}")
            print(f"  app lists meanwhile   {describe(meanwhile.lists)}")
            print(f"  failures meanwhile {len(meanwhile.errors)}; lock holds of 1 ms or more: "
                  f"{len(holds)}, longest {max(holds, default=0):.1f} ms")
        print(f"server peak memory (VmHWM): {vm_hwm_kib(server.proc.pid) / 1024:.0f} MiB")
    finally:
        server.stop()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
