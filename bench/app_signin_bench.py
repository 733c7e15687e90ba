#!/usr/bin/python3
"""App sign-ins per second with 8 concurrent clients, beside the browser sign-in in the same run,
and how the app's other routes answer meanwhile.

Starts the built server (TBN_BIN overrides build/tabulon) on a fresh data directory with one
account, then for --seconds each runs 8 clients that sign in again and again through
POST /api/login (the app) and then through POST /api/auth/login (the browser, the peer), while a
probe client keeps asking the app's GET /api/messages, /api/reports and /api/version/list.
Alternates the two twice. Prints sign-ins per second for both and the probe's latencies idle and under each load.
"""
import itertools
import sys
import threading
import time
from pathlib import Path

import requests

sys.path.insert(0, str(Path(__file__).resolve().parent))
from signin_bench import bench_account, bench_arguments, describe  # noqa: E402

PROBED = ["/api/messages", "/api/reports", "/api/version/list"]


def probe(url, token, stop, latencies, errors):
    session = requests.Session()
    headers = {"Authorization": f"Bearer {token}"}
    for path in itertools.cycle(PROBED):
        if stop.is_set():
            return
        start = time.perf_counter()
        r = session.get(url + path, headers=headers, timeout=60)
        latencies.append(time.perf_counter() - start)
        if r.status_code != 200:
            errors.append(r.status_code)
        time.sleep(0.02)


def sign_in_loop(url, path, stop, counter, errors):
    session = requests.Session()
    while not stop.is_set():
        r = session.post(url + path, json={"username": "bench", "password": "pw"}, timeout=60)
        if r.status_code == 200:
            counter.append(1)
        else:
            errors.append(r.status_code)


def burst(url, token, path, clients, seconds):
    """Sign-ins per second through `path`, with the probe's latencies meanwhile."""
    stop, counter, errors, latencies, probe_errors = threading.Event(), [], [], [], []
    threads = [threading.Thread(target=sign_in_loop, args=(url, path, stop, counter, errors))
               for _ in range(clients)]
    threads.append(threading.Thread(target=probe, args=(url, token, stop, latencies, probe_errors)))
    start = time.perf_counter()
    for t in threads:
        t.start()
    time.sleep(seconds)
    stop.set()
    for t in threads:
        t.join()
    elapsed = time.perf_counter() - start
    print(f"{path:16} {len(counter)} sign-ins in {elapsed:.1f} s with {clients} clients = "
          f"{len(counter) / elapsed:.1f} per second (failures: {len(errors)})")
    print(f"{'':16} app routes meanwhile: {describe(latencies)} (failures: {len(probe_errors)})")


def main():
    args = bench_arguments()
    with bench_account("/api/login") as (url, token):
        stop, idle, idle_errors = threading.Event(), [], []
        idle_probe = threading.Thread(target=probe, args=(url, token, stop, idle, idle_errors))
        idle_probe.start()
        time.sleep(2.0)
        stop.set()
        idle_probe.join()
        print(f"app routes idle: {describe(idle)} (failures: {len(idle_errors)})")
        # Two rounds each way: the first burst also pays for the handler pool's growth.
        for path in ("/api/login", "/api/auth/login") * 2:
            burst(url, token, path, args.clients, args.seconds)

if __name__ == "__main__":
    main()
