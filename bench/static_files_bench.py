#!/usr/bin/python3
"""Static files per second on loopback: the server's built-in Bootstrap style sheet beside
Debian's nginx serving the same bytes from disk, in the same run.

Both get the same load: wrk with 64 keep-alive connections on 4 threads, GET
/static/css/bootstrap.min.css for --seconds, each server measured --rounds times in turn.
nginx runs 4 workers (the server's 4 I/O threads), sendfile on, no access log. Prints
requests per second of each round, the best of each side and their ratio (the goal: the
server at least half of nginx's rate).

With --slow-readers N it measures memory instead: N connections each ask for the 950 KB sheet
library (plain, or with --gzip its compressed form) and read nothing, held for --hold seconds,
in --rounds rounds; it prints the server's VmRSS while they are held and after they are closed,
and its VmHWM at the end. --peer BIN measures a second binary (an older build) the same way in
the same run. No nginx or wrk needed for this mode.

Measure a Release build: cmake -S . -B build -DCMAKE_BUILD_TYPE=Release && cmake --build build;
TBN_BIN overrides build/tabulon. Needs nginx and wrk (scripts/setup installs both).
"""
import argparse
import os
import re
import socket
import subprocess
import sys
import tempfile
import time
from pathlib import Path

import requests

ROOT = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "tests" / "e2e"))
os.environ.setdefault("TBN_BIN", str(ROOT / "build" / "tabulon"))
from conftest import start_server  # noqa: E402
from nginx_peer import start_nginx  # noqa: E402

PATH = "/static/css/bootstrap.min.css"
SHEET_LIBRARY = "/static/js/xlsx.full.min.js"


def wrk(url, seconds):
    done = subprocess.run(["wrk", "-t4", "-c64", f"-d{seconds}s", url], capture_output=True,
                          text=True, check=True)
    if "Non-2xx" in done.stdout or "Socket errors" in done.stdout:
        sys.exit("errors under load:\n" + done.stdout)
    return float(re.search(r"Requests/sec:\s+([\d.]+)", done.stdout).group(1))


def serve_with_nginx(root, body):
    www = root / "www"
    (www / "static" / "css").mkdir(parents=True)
    (www / PATH.lstrip("/")).write_bytes(body)
    proc, url = start_nginx(root, www, PATH)
    if requests.get(url + PATH, timeout=10).content != body:
        proc.kill()
        sys.exit("nginx serves other bytes")
    return proc, url


def memory_kb(pid):
    fields = {}
    for line in Path(f"/proc/{pid}/status").read_text().splitlines():
        name, _, value = line.partition(":")
        if name in ("VmRSS", "VmHWM"):
            fields[name] = int(value.split()[0])
    return fields


def slow_readers_round(url_port, count, hold, gzip):
    """Opens `count` readers that take the answer's first bytes only; closes them after `hold`."""
    request = (f"GET {SHEET_LIBRARY} HTTP/1.1\r\nHost: x\r\n"
               + ("Accept-Encoding: gzip\r\n" if gzip else "") + "\r\n").encode()
    readers = []
    for _ in range(count):
        s = socket.socket()
        s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
        s.connect(("127.0.0.1", url_port))
        s.sendall(request)
        readers.append(s)
    for s in readers:
        s.settimeout(60)
        s.recv(64)
    time.sleep(hold)
    return readers


def measure_slow_readers(label, binary, args):
    with tempfile.TemporaryDirectory() as tmp:
        server = start_server(Path(tmp) / "data", binary=binary)
        try:
            pid = server.proc.pid
            print(f"{label}: {binary}, start VmRSS {memory_kb(pid)['VmRSS']} kB")
            for number in range(1, args.rounds + 1):
                readers = slow_readers_round(server.port, args.slow_readers, args.hold, args.gzip)
                held = memory_kb(pid)["VmRSS"]
                for s in readers:
                    s.close()
                time.sleep(args.hold)
                after = memory_kb(pid)["VmRSS"]
                print(f"{label} round {number}: VmRSS {held} kB with {args.slow_readers} "
                      f"readers held, {after} kB after they closed")
            print(f"{label}: VmHWM {memory_kb(pid)['VmHWM']} kB")
        finally:
            server.stop()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--seconds", type=int, default=10)
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--slow-readers", type=int, default=0)
    parser.add_argument("--hold", type=float, default=3.0)
    parser.add_argument("--gzip", action="store_true")
    parser.add_argument("--peer", help="a second binary measured the same way (slow readers)")
    args = parser.parse_args()
    if args.slow_readers:
        print(f"{args.slow_readers} slow readers of {SHEET_LIBRARY}"
              f"{' (gzip)' if args.gzip else ''}, {args.rounds} rounds, held {args.hold} s")
        measure_slow_readers("this", os.environ["TBN_BIN"], args)
        if args.peer:
            measure_slow_readers("peer", args.peer, args)
        return
    with tempfile.TemporaryDirectory() as tmp:
        tmp = Path(tmp)
        server = start_server(tmp / "data")
        body = requests.get(server.url + PATH, timeout=10).content
        nginx, nginx_url = serve_with_nginx(tmp / "nginx", body)
        try:
            print(f"{PATH}: {len(body)} bytes, 64 keep-alive connections, {args.seconds} s per round")
            rates = {"tabulon": [], "nginx": []}
            for number in range(1, args.rounds + 1):
                for name, url in [("tabulon", server.url), ("nginx", nginx_url)]:
                    rate = wrk(url + PATH, args.seconds)
                    rates[name].append(rate)
                    print(f"round {number} {name:8} {rate:10.0f} requests/s")
            best = {name: max(values) for name, values in rates.items()}
            print(f"best: tabulon {best['tabulon']:.0f}/s, nginx {best['nginx']:.0f}/s, "
                  f"ratio {best['tabulon'] / best['nginx']:.2f}")
        finally:
            nginx.terminate()
            nginx.wait()
            server.stop()


if __name__ == "__main__":
    main()
