#!/usr/bin/python3
"""Report runs beside a hostile parameter cache and beside a clean one, in the same run.

Starts two servers of the built binary (TBN_BIN overrides build-rel/tabulon) on fresh data
directories, each with a viewer, a SQLite data source of --rows rows, a dataset and a one-marker
workbook. On the hostile server the viewer first posts --posts parameter-cache entries under keys
of its own, each as large as the server takes: one value of --value-mib MiB (the attack), or,
when the server refuses that, the largest entry its bounds allow. Then, --rounds times, a run
on the clean server and one on the hostile server alternately, --repeats times each. Prints the
cache file sizes, every round's medians and the median and spread of the hostile/clean ratio.
"""
import argparse
import io
import os
import sqlite3
import statistics
import sys
import tempfile
import time
from pathlib import Path

import openpyxl
import requests

ROOT = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "tests" / "e2e"))
import conftest  # noqa: E402


def make_source(path, rows):
    connection = sqlite3.connect(path)
    connection.execute("CREATE TABLE sales (region TEXT, yr INTEGER, amount REAL)")
    connection.executemany("INSERT INTO sales VALUES (?,?,?)",
                           [(f"r{i}", 2024, i * 1.5) for i in range(rows)])
    connection.commit()
    connection.close()


def template_bytes():
    wb = openpyxl.Workbook()
    ws = wb.active
    ws["A1"] = "Sales {%=year%}"
    ws["A2"] = "{% sales vfill %}"
    out = io.BytesIO()
    wb.save(out)
    return out.getvalue()


class Site:
    """A server with its superuser, a viewer and one report over a SQLite source."""

    def __init__(self, data_dir, binary, source):
        self.server = conftest.start_server(data_dir, binary=binary)
        self.url = self.server.url
        self.admin = self.sign_up("bench")
        self.viewer = self.sign_up("viewer", role="viewer")
        r = requests.post(self.url + "/api/datasources", headers=self.admin,
                          json={"name": "sales", "db_type": "sqlite", "file_path": str(source)})
        r.raise_for_status()
        requests.post(self.url + "/api/datasets", headers=self.admin,
                      json={"datasource_id": r.json()["data"]["id"], "name": "sales",
                            "query_sql": "SELECT region, amount FROM sales"}).raise_for_status()
        r = requests.post(self.url + "/api/templates/upload", headers=self.admin,
                          files={"file": ("sales.xlsx", template_bytes())},
                          data={"name": "sales"})
        r.raise_for_status()
        self.template = r.json()["data"]["id"]

    def sign_up(self, name, role=None):
        body = {"username": name, "password": "pw-" + name}
        requests.post(self.url + "/api/auth/register", json=body).raise_for_status()
        if role:
            db = sqlite3.connect(self.server.data_dir / "tabulon.db", isolation_level=None)
            db.execute("UPDATE users SET is_active=1, role_id=(SELECT id FROM roles WHERE name=?) "
                       "WHERE username=?", (role, name))
            db.close()
        r = requests.post(self.url + "/api/auth/login", json=body)
        r.raise_for_status()
        return {"Authorization": "Bearer " + r.json()["token"]}

    def cache_bytes(self):
        path = self.server.data_dir / "uploads" / "data" / "param_cache.json"
        return path.stat().st_size if path.exists() else 0

    def run(self):
        start = time.perf_counter()
        r = requests.post(self.url + "/api/reports/run", headers=self.admin, timeout=600,
                          json={"template_id": self.template, "param_values": {"year": "2024"}})
        elapsed = time.perf_counter() - start
        r.raise_for_status()
        return elapsed

    def stop(self):
        self.server.stop()


def hostile_posts(site, posts, value_mib):
    """Posts the attack; answers the statuses seen and the post the bounds still take."""
    statuses = {}
    attack = {"v": "x" * (value_mib * 1024 * 1024)}
    bounded = {f"p{i}": "x" * 4000 for i in range(16)}
    for n in range(posts):
        r = requests.post(site.url + "/api/param-cache", headers=site.viewer, timeout=600,
                          json={"template_id": f"hostile{n}", "params": attack})
        statuses[r.status_code] = statuses.get(r.status_code, 0) + 1
        if r.status_code != 200:
            requests.post(site.url + "/api/param-cache", headers=site.viewer, timeout=600,
                          json={"template_id": f"hostile{n}", "params": bounded}
                          ).raise_for_status()
    return statuses


def spread(values, unit="", digits=2):
    return (f"median {statistics.median(values):.{digits}f}{unit} "
            f"(min {min(values):.{digits}f}, max {max(values):.{digits}f}, n={len(values)})")


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--rows", type=int, default=200)
    parser.add_argument("--posts", type=int, default=40)
    parser.add_argument("--value-mib", type=int, default=4)
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--repeats", type=int, default=5)
    args = parser.parse_args()
    binary = Path(os.environ.get("TBN_BIN", ROOT / "build-rel" / "tabulon"))
    work = Path(tempfile.mkdtemp(prefix="tbn_param_cache_bench_"))
    source = work / "sales.db"
    make_source(source, args.rows)
    clean = Site(work / "clean", binary, source)
    hostile = Site(work / "hostile", binary, source)
    try:
        print(f"binary: {binary}")
        statuses = hostile_posts(hostile, args.posts, args.value_mib)
        print(f"{args.posts} posts of a {args.value_mib} MiB value: statuses {statuses}")
        # The first run of each writes its own entry; the rounds then show the steady state.
        clean.run()
        hostile.run()
        print(f"cache file: clean {clean.cache_bytes()} bytes, "
              f"hostile {hostile.cache_bytes() / 1e6:.2f} MB")
        ratios, clean_ms, hostile_ms = [], [], []
        for round_no in range(args.rounds):
            ours, peers = [], []
            for _ in range(args.repeats):
                peers.append(clean.run() * 1000)
                ours.append(hostile.run() * 1000)
            clean_ms += peers
            hostile_ms += ours
            ratio = statistics.median(ours) / statistics.median(peers)
            ratios.append(ratio)
            print(f"round {round_no + 1}: clean {statistics.median(peers):.1f} ms, hostile "
                  f"{statistics.median(ours):.1f} ms, ratio {ratio:.2f}")
        print(f"run beside a clean cache: {spread(clean_ms, ' ms', 1)}")
        print(f"run beside a hostile cache: {spread(hostile_ms, ' ms', 1)}")
        print(f"hostile/clean ratio over rounds: {spread(ratios)}")
    finally:
        clean.stop()
        hostile.stop()


if __name__ == "__main__":
    main()
