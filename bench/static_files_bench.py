#!/usr/bin/python3
"""Static files per second on loopback: the server's built-in Bootstrap style sheet beside
Debian's nginx serving the same bytes from disk, in the same run.

Both get the same load: wrk with 64 keep-alive connections on 4 threads, GET
/static/css/bootstrap.min.css for --seconds, each server measured --rounds times in turn.
nginx runs 4 workers (the server's 4 I/O threads), sendfile on, no access log. Prints
requests per second of each round, the best of each side and their ratio (the goal: the
server at least half of nginx's rate).

Measure a Release build: cmake -S . -B build -DCMAKE_BUILD_TYPE=Release && cmake --build build;
TBN_BIN overrides build/tabulon. Needs nginx and wrk (scripts/setup installs both).
"""
import argparse
import os
import re
import subprocess
import sys
import tempfile
from pathlib import Path

import requests

ROOT = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "tests" / "e2e"))
os.environ.setdefault("TBN_BIN", str(ROOT / "build" / "tabulon"))
from conftest import start_server  # noqa: E402
from nginx_peer import start_nginx  # noqa: E402

PATH = "/static/css/bootstrap.min.css"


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


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--seconds", type=int, default=10)
    parser.add_argument("--rounds", type=int, default=3)
    args = parser.parse_args()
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
