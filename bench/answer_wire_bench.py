#!/usr/bin/python3
"""Bytes on the wire of API answers, plain and gzip-compressed: the run answer of a 10000 x 10
workbook (as the Reports page's bench makes it) and the template list.

Each run request goes over a socket of its own (Connection: close) and is read to its end;
printed per form are the bytes received (head and body, chunk framing included), the time to
the first byte of the body and to the last, and the server's CPU time for the request (user and
system, from /proc), as min / median / max over --rounds. The CPU time includes the run itself:
the compression's cost is the gzip form's less the plain one's. --peer BIN measures a second
binary (an older build) the same way in the same run.

  bench/answer_wire_bench.py [--rounds 5] [--rows 10000] [--cols 10] [--peer BIN]
TBN_BIN picks the server (default build-rel/tabulon).
"""
import argparse
import json
import os
import socket
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "tests" / "e2e"))
os.environ.setdefault("TBN_BIN", str(ROOT / "build-rel" / "tabulon"))
from conftest import start_server  # noqa: E402
from report_setup import account, upload  # noqa: E402

TICKS = os.sysconf("SC_CLK_TCK")


def cpu_seconds(pid):
    fields = Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICKS


def exchange(port, method, path, token, body=None, gzip=False):
    """Bytes received, seconds to the first body byte and to the last."""
    payload = b"" if body is None else json.dumps(body).encode()
    head = (f"{method} {path} HTTP/1.1\r\nHost: bench\r\nConnection: close\r\n"
            f"Authorization: Bearer {token}\r\nContent-Type: application/json\r\n"
            f"Content-Length: {len(payload)}\r\n"
            + ("Accept-Encoding: gzip\r\n" if gzip else "") + "\r\n").encode()
    with socket.create_connection(("127.0.0.1", port), timeout=600) as s:
        started = time.perf_counter()
        s.sendall(head + payload)
        received = b""
        first = None
        while piece := s.recv(1 << 20):
            received += piece
            if first is None and b"\r\n\r\n" in received:
                if len(received) > received.index(b"\r\n\r\n") + 4:
                    first = time.perf_counter() - started
        last = time.perf_counter() - started
    status = received.split(b" ", 2)[1]
    if status != b"200":
        sys.exit(f"{method} {path} answered {received[:300]!r}")
    encoded = b"content-encoding: gzip" in received.partition(b"\r\n\r\n")[0].lower()
    return len(received), first, last, encoded


def figures(values, unit, scale=1.0):
    shown = (min(values), statistics.median(values), max(values))
    if unit == "bytes":
        return " / ".join(f"{round(v)}" for v in shown) + " bytes"
    return " / ".join(f"{v * scale:.1f}" for v in shown) + f" {unit}"


def fixtures(folder, rows, cols):
    subprocess.run(["/usr/bin/python3", str(ROOT / "tests" / "browser" / "report_fixtures.py"),
                    str(folder), "--rows", str(rows), "--cols", str(cols)], check=True)


def big_report(server, folder):
    import sqlite3
    db = sqlite3.connect(server.data_dir / "tabulon.db", isolation_level=None)
    headers = account(server, db, "admin")["headers"]
    db.close()
    r = server.post("/api/datasources", headers=headers,
                    json={"name": "big", "db_type": "sqlite", "file_path": str(folder / "big.db")})
    source = r.json()["data"]["id"]
    server.post("/api/datasets", headers=headers,
                json={"datasource_id": source, "name": "big", "query_sql": "SELECT * FROM big"})
    r = upload(server, headers, "Big book", "big.xlsx", (folder / "big.xlsx").read_bytes(),
               timeout=120)
    return headers["Authorization"].removeprefix("Bearer "), r.json()["data"]["id"]


def measure(label, binary, args, folder):
    with tempfile.TemporaryDirectory() as tmp:
        server = start_server(Path(tmp) / "data", binary=binary)
        try:
            token, template_id = big_report(server, folder)
            run = {"template_id": template_id, "param_values": {}}
            print(f"{label}: {binary}")
            for gzip in (False, True):
                size, _, _, encoded = exchange(server.port, "GET", "/api/templates", token,
                                               gzip=gzip)
                print(f"  GET /api/templates {'gzip asked' if gzip else 'plain'}: {size} bytes"
                      f"{' (gzip)' if encoded else ''}")
            exchange(server.port, "POST", "/api/reports/run", token, run)  # warms the caches
            # The two forms take turns, so that a busy spell of the machine falls on both.
            seen = {form: {"sizes": [], "firsts": [], "lasts": [], "cpus": [], "encoded": False}
                    for form in (False, True)}
            for _ in range(args.rounds):
                for gzip, figures_of in seen.items():
                    before = cpu_seconds(server.proc.pid)
                    size, first, last, encoded = exchange(server.port, "POST", "/api/reports/run",
                                                          token, run, gzip)
                    figures_of["cpus"].append(cpu_seconds(server.proc.pid) - before)
                    figures_of["sizes"].append(size)
                    figures_of["firsts"].append(first)
                    figures_of["lasts"].append(last)
                    figures_of["encoded"] = encoded
            for gzip, f in seen.items():
                print(f"  POST /api/reports/run {'gzip asked' if gzip else 'plain'}"
                      f"{' (gzip)' if f['encoded'] else ''}: {figures(f['sizes'], 'bytes')}; "
                      f"first body byte {figures(f['firsts'], 'ms', 1000)}; "
                      f"last {figures(f['lasts'], 'ms', 1000)}; "
                      f"server CPU {figures(f['cpus'], 'ms', 1000)}")
        finally:
            server.stop()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--rows", type=int, default=10000)
    parser.add_argument("--cols", type=int, default=10)
    parser.add_argument("--peer", help="a second binary measured the same way")
    args = parser.parse_args()
    print(f"answer bytes on the wire: {args.rows} x {args.cols} workbook, {args.rounds} rounds; "
          "figures min / median / max")
    with tempfile.TemporaryDirectory() as tmp:
        folder = Path(tmp)
        fixtures(folder, args.rows, args.cols)
        measure("this", os.environ["TBN_BIN"], args, folder)
        if args.peer:
            measure("peer", args.peer, args, folder)


if __name__ == "__main__":
    main()
