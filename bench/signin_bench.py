#!/usr/bin/python3
"""Sign-in throughput with 8 concurrent clients, and how other API requests fare meanwhile.

Starts the built server (TBN_BIN overrides build/tabulon) on a fresh data directory, registers
one account, then for --seconds runs 8 clients that sign in again and again while one probe
client keeps asking GET /api/auth/me (an authenticated request that reads the database).
Prints sign-ins per second and the probe's latencies, idle and under the sign-in load.
"""
import argparse
import contextlib
import statistics
import sys
import tempfile
import threading
import time
from pathlib import Path

import requests

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "tests" / "e2e"))
from conftest import start_server  # noqa: E402


def probe(url, token, stop, latencies, errors):
    session = requests.Session()
    headers = {"Authorization": f"Bearer {token}"}
    while not stop.is_set():
        start = time.perf_counter()
        r = session.get(url + "/api/auth/me", headers=headers, timeout=60)
        latencies.append(time.perf_counter() - start)
        if r.status_code != 200:
            errors.append(r.status_code)
        time.sleep(0.02)


def sign_in_loop(url, stop, counter, errors):
    session = requests.Session()
    while not stop.is_set():
        r = session.post(url + "/api/auth/login", json={"username": "bench", "password": "pw"},
                         timeout=60)
        if r.status_code == 200:
            counter.append(1)
        else:
            errors.append(r.status_code)


def measure_probe(url, token, seconds):
    stop, latencies, errors = threading.Event(), [], []
    t = threading.Thread(target=probe, args=(url, token, stop, latencies, errors))
    t.start()
    time.sleep(seconds)
    stop.set()
    t.join()
    return latencies, errors


def describe(latencies):
    ordered = sorted(latencies)
    p99 = ordered[min(len(ordered) - 1, int(len(ordered) * 0.99))]
    return (f"n={len(ordered)} median={statistics.median(ordered) * 1000:.1f} ms "
            f"p99={p99 * 1000:.1f} ms max={ordered[-1] * 1000:.1f} ms")


def bench_arguments():
    parser = argparse.ArgumentParser()
    parser.add_argument("--seconds", type=float, default=10.0)
    parser.add_argument("--clients", type=int, default=8)
    return parser.parse_args()


@contextlib.contextmanager
def bench_account(login_path="/api/auth/login"):
    """A server on a fresh data directory with the one account, its URL and a token."""
    with tempfile.TemporaryDirectory() as data_dir:
        server = start_server(Path(data_dir))
        try:
            url = server.url
            assert requests.post(url + "/api/auth/register",
                                 json={"username": "bench", "password": "pw"}).status_code == 200
            token = requests.post(url + login_path,
                                  json={"username": "bench", "password": "pw"}).json()["token"]
            yield url, token
        finally:
            server.stop()


def main():
    args = bench_arguments()
    with bench_account() as (url, token):
        idle, idle_errors = measure_probe(url, token, 2.0)

        stop, counter, errors = threading.Event(), [], []
        clients = [threading.Thread(target=sign_in_loop, args=(url, stop, counter, errors))
                   for _ in range(args.clients)]
        probe_latencies, probe_errors = [], []
        probe_thread = threading.Thread(
            target=probe, args=(url, token, stop, probe_latencies, probe_errors))
        start = time.perf_counter()
        for t in clients:
            t.start()
        probe_thread.start()
        time.sleep(args.seconds)
        stop.set()
        for t in clients + [probe_thread]:
            t.join()
        elapsed = time.perf_counter() - start

        print(f"sign-ins: {len(counter)} in {elapsed:.1f} s with {args.clients} clients "
              f"= {len(counter) / elapsed:.1f} per second (failures: {len(errors)})")
        print(f"GET /api/auth/me idle:          {describe(idle)} (failures: {len(idle_errors)})")
        print(f"GET /api/auth/me during burst:  {describe(probe_latencies)} "
              f"(failures: {len(probe_errors)})")

if __name__ == "__main__":
    main()
