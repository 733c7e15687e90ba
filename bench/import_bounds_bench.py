#!/usr/bin/python3
"""The small requests that once cost gigabytes or minutes, rerun against the built server
(TBN_BIN overrides build-rel/tabulon) on a fresh data directory: for each, the size sent, the
answer, the wall time, and the server's resident set sampled from /proc every 10 ms during the
request (growth over the resident set before it). A read of the configuration database that no
request here grows (GET /api/datasets, from a process of its own) runs beside each request and
its slowest answer is shown. After the table: the configuration database's
integrity check and whether any refused request left a file behind. The peer in the same run is
a plain POST of a small valid package, the floor every row is compared with.

Goals: under 1 MB sent, no row grows the resident set by 100 MB or takes 2 s; reads beside an
import (the largest allowed: 10,000 data sources) answer within 100 ms; a 250 MiB APK upload
grows the resident set by far less than its size (it goes to disk as it arrives).
"""
import io
import json
import os
import sqlite3
import struct
import subprocess
import sys
import tempfile
import threading
import time
import zipfile
from pathlib import Path

import requests

ROOT = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "tests" / "e2e"))
os.environ.setdefault("TBN_BIN", str(ROOT / "build-rel" / "tabulon"))
import conftest  # noqa: E402
from report_setup import account  # noqa: E402
from transfer_setup import make_package as package  # noqa: E402


def rss_mib(pid):
    for line in Path(f"/proc/{pid}/status").read_text().splitlines():
        if line.startswith("VmRSS:"):
            return int(line.split()[1]) / 1024
    return 0.0


def lying(name, real, declared):
    data = bytearray(package([(name, b"\0" * real)]))
    info = zipfile.ZipFile(io.BytesIO(bytes(data))).infolist()[0]
    struct.pack_into("<I", data, info.header_offset + 22, declared)
    struct.pack_into("<I", data, data.rindex(b"PK\x01\x02") + 24, declared)
    return bytes(data)


def aliases(n):
    return json.dumps([{"alias": f"alias_{i}", "target": "x"} for i in range(n)]).encode()


def sources(n):
    return b"".join(b"<DataSource><Name>bulk_%05d</Name><DBType>sqlite</DBType>"
                    b"<FilePath>/tmp/none.db</FilePath></DataSource>" % i for i in range(n))


def cases():
    block = b"<DataSource><Name>a</Name></DataSource>"
    xml = b"<?xml version='1.0' encoding='utf-8'?>\n<TabulonConfig>"
    pkg = ("/api/tbn/import", "c.tbn")
    return [
        ("floor: one small valid package", pkg, package([("config.xml", xml + b"</TabulonConfig>")])),
        ("config.xml of 3.8 million DataSource blocks", pkg,
         package([("config.xml", xml + block * 3_800_000 + b"</TabulonConfig>")])),
        ("four 250 MiB template entries of zeros", pkg,
         package([(f"templates/z{i}.txt", b"\0" * (250 << 20)) for i in range(4)])),
        ("config.xml of 255 MiB of blanks", pkg, package([("config.xml", b" " * (255 << 20))])),
        ("marker_aliases.json with 4,000 aliases", pkg, package([("marker_aliases.json", aliases(4000))])),
        ("a name of 1,048,576 &lt; entities", pkg, package([("config.xml", xml +
         b"<DataSource><Name>" + b"&lt;" * 1048576 + b"</Name></DataSource></TabulonConfig>")])),
        ("entry inflating 2 GiB, declaring 1 KiB", pkg, lying("templates/b.txt", 2 << 30, 1024)),
        ("a 300-character entry name", pkg, package([(f"templates/{'n' * 300}.txt", b"x")])),
        ("JSON import with 20,000 aliases", ("/api/config/import", "c.json"),
         json.dumps({"aliases": {f"a{i}": "x" for i in range(20000)}}).encode()),
        ("JSON import with 10,000 aliases (allowed)", ("/api/config/import", "c.json"),
         json.dumps({"aliases": {f"b{i}": "x" for i in range(10000)}}).encode()),
        ("JSON import, 1 MiB of empty objects", ("/api/config/import", "c.json"),
         b'{"datasets":[' + b",".join([b"{}"] * 349525) + b"]}"),
        ("JSON import, a 100 MiB data-source name", ("/api/config/import", "c.json"),
         json.dumps({"datasources": [{"name": "n" * (100 << 20)}]}).encode()),
        ("a 250 MiB APK upload", ("/api/version/upload", "big.apk"), os.urandom(250 << 20),
         {"version_code": "7", "version_name": "7.0"}),
        ("10,000 data sources (the most allowed)", pkg,
         package([("config.xml", xml + sources(10_000) + b"</TabulonConfig>")])),
    ]


# Reads run in a process of their own, so that the client building and sending a large body
# never holds them up: only the server's delays count.
READER = r"""
import json, sys, time, requests
url, token = sys.argv[1], sys.argv[2]
while sys.stdin.readline():
    start = time.perf_counter()
    requests.get(url + "/api/datasets", headers={"Authorization": token}, timeout=300)
    print(json.dumps(time.perf_counter() - start), flush=True)
"""


def measure(server, headers, route, name, body, fields=None):
    samples, reads, done = [], [], threading.Event()
    reader = subprocess.Popen([sys.executable, "-c", READER, server.url, headers["Authorization"]],
                              stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)

    def sample():
        while not done.is_set():
            samples.append(rss_mib(server.proc.pid))
            time.sleep(0.01)

    def read():
        while not done.is_set():
            reader.stdin.write("go\n")
            reader.stdin.flush()
            reads.append(float(reader.stdout.readline()))
            time.sleep(0.02)

    base = rss_mib(server.proc.pid)
    threads = [threading.Thread(target=sample), threading.Thread(target=read)]
    for t in threads:
        t.start()
    start = time.perf_counter()
    r = requests.post(server.url + route, headers=headers, files={"file": (name, body)},
                      data=fields or {}, timeout=300)
    elapsed = time.perf_counter() - start
    done.set()
    for t in threads:
        t.join()
    reader.stdin.close()
    reader.wait()
    return r, elapsed, max(samples, default=base) - base, max(reads, default=0.0)


def main():
    with tempfile.TemporaryDirectory() as tmp:
        server = conftest.start_server(Path(tmp))
        try:
            db = sqlite3.connect(Path(tmp) / "tabulon.db", isolation_level=None)
            # The first account is the superuser, who alone may upload an app package.
            admin = account(server, db, "admin")["headers"]
            headers = account(server, db, "operator", "operator")["headers"]
            templates = Path(tmp) / "uploads" / "templates"
            print(f"{'request':45} {'sent':>10} {'status':>6} {'time s':>7} {'+RSS MiB':>9} "
                  f"{'read max ms':>11}")
            for label, (route, name), body, *fields in cases():
                before = sorted(p.name for p in templates.iterdir())
                caller = admin if route == "/api/version/upload" else headers
                r, secs, grew, slowest = measure(server, caller, route, name, body,
                                                 fields[0] if fields else None)
                left = sorted(p.name for p in templates.iterdir()) != before and r.status_code != 200
                print(f"{label:45} {len(body) / 1024:>8.0f}Ki {r.status_code:>6} {secs:>7.2f} "
                      f"{grew:>9.1f} {slowest * 1000:>11.1f}"
                      + ("  (files left!)" if left else "") + f"  {r.text[:60]}")
            print("integrity:", db.execute("PRAGMA integrity_check").fetchone()[0])
            incoming = Path(tmp) / "uploads" / ".incoming"
            print("request bodies left:", len(list(incoming.iterdir())) if incoming.exists() else 0)
        finally:
            server.stop()


if __name__ == "__main__":
    main()
