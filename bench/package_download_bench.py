#!/usr/bin/python3
"""Memory while app packages are downloaded: the server's resident set during N parallel
downloads of one large package, beside Debian's nginx and Python's http.server serving the same
file from disk, in the same run.

Each side gets --clients parallel downloads of a --size MiB package, --rounds times; the
downloads stream to nowhere. The resident set of the serving processes (nginx: master and
workers) is sampled every 10 ms. Prints, per side and round, the resident set before, its peak,
the growth, and the downloads' combined rate; then the largest growth of each side. The goal:
the server's growth stays flat (tens of MB at most) whatever the package's size, like its peers'.

Measure a Release build: cmake -S . -B build -DCMAKE_BUILD_TYPE=Release && cmake --build build;
TBN_BIN overrides build/tabulon. Needs nginx (scripts/setup installs it).
"""
import argparse
import os
import sqlite3
import subprocess
import sys
import tempfile
import threading
import time
from pathlib import Path

import requests

ROOT = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "tests" / "e2e"))
os.environ.setdefault("TBN_BIN", str(ROOT / "build" / "tabulon"))
from conftest import free_port, start_server  # noqa: E402
from nginx_peer import start_nginx  # noqa: E402
from report_setup import account  # noqa: E402

def tree(pid):
    """The process and its descendants."""
    found, todo = [], [pid]
    while todo:
        current = todo.pop()
        found.append(current)
        for task in Path(f"/proc/{current}/task").glob("*"):
            children = (task / "children").read_text().split() if (task / "children").exists() else []
            todo.extend(int(c) for c in children)
    return found


def rss_mb(pids):
    total = 0
    for pid in pids:
        try:
            for line in Path(f"/proc/{pid}/status").read_text().splitlines():
                if line.startswith("VmRSS:"):
                    total += int(line.split()[1])
        except FileNotFoundError:
            pass
    return total * 1024 / 1e6


def wait_for(url):
    for _ in range(200):
        try:
            if requests.head(url, timeout=1).status_code < 500:
                return
        except requests.ConnectionError:
            pass
        time.sleep(0.05)
    sys.exit(f"{url} did not answer")


def start_python(www):
    port = free_port()
    proc = subprocess.Popen([sys.executable, "-m", "http.server", str(port), "--bind",
                             "127.0.0.1", "--directory", str(www)],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return proc, f"http://127.0.0.1:{port}"


def download(url, size, failures):
    got = 0
    with requests.get(url, stream=True, timeout=600) as r:
        for piece in r.iter_content(1 << 20):
            got += len(piece)
    if r.status_code != 200 or got != size:
        failures.append(f"{r.status_code}, {got} of {size} bytes")


def measure(pid, url, size, clients):
    pids = tree(pid)
    base = rss_mb(pids)
    samples, done, failures = [base], threading.Event(), []

    def sample():
        while not done.is_set():
            samples.append(rss_mb(pids))
            time.sleep(0.01)

    sampler = threading.Thread(target=sample)
    sampler.start()
    loaders = [threading.Thread(target=download, args=(url, size, failures))
               for _ in range(clients)]
    started = time.perf_counter()
    for loader in loaders:
        loader.start()
    for loader in loaders:
        loader.join()
    seconds = time.perf_counter() - started
    done.set()
    sampler.join()
    if failures:
        sys.exit("downloads failed: " + "; ".join(failures))
    return base, max(samples), clients * size / seconds / 1e6


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--size", type=int, default=200, help="package size in MiB")
    parser.add_argument("--clients", type=int, default=8)
    parser.add_argument("--rounds", type=int, default=3)
    args = parser.parse_args()
    size = args.size << 20
    with tempfile.TemporaryDirectory() as tmp:
        tmp = Path(tmp)
        server = start_server(tmp / "data")
        peers = []
        try:
            db = sqlite3.connect(server.data_dir / "tabulon.db", isolation_level=None)
            admin = account(server, db, "admin")["headers"]
            db.close()
            data = os.urandom(size)
            r = requests.post(server.url + "/api/version/upload", headers=admin, timeout=600,
                              files={"file": ("bench.apk", data)},
                              data={"version_code": "1", "version_name": "1.0"})
            r.raise_for_status()
            name = r.json()["apk_url"].rsplit("/", 1)[1]
            www = tmp / "www"
            www.mkdir()
            (www / name).write_bytes(data)
            del data
            nginx, nginx_url = start_nginx(tmp / "nginx", www, "/" + name)
            python, python_url = start_python(www)
            peers = [nginx, python]
            sides = [("tabulon", server.proc.pid, server.url + r.json()["apk_url"]),
                     ("nginx", nginx.pid, f"{nginx_url}/{name}"),
                     ("http.server", python.pid, f"{python_url}/{name}")]
            for _, _, url in sides:
                wait_for(url)
            print(f"{args.clients} parallel downloads of a {args.size} MiB package, "
                  f"{args.rounds} rounds")
            growth = {side: [] for side, _, _ in sides}
            for number in range(1, args.rounds + 1):
                for side, pid, url in sides:
                    base, peak, rate = measure(pid, url, size, args.clients)
                    growth[side].append(peak - base)
                    print(f"round {number} {side:12} resident {base:7.1f} MB before, "
                          f"{peak:7.1f} MB peak, +{peak - base:6.1f} MB, {rate:8.0f} MB/s")
            print("largest growth: " + ", ".join(
                f"{side} +{max(values):.1f} MB" for side, values in growth.items()))
        finally:
            for peer in peers:
                peer.terminate()
                peer.wait()
            server.stop()


if __name__ == "__main__":
    main()
