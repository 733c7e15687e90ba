#!/usr/bin/python3
"""Whether a signed-in client is still answered while slow readers hold the server: the server
runs with 1,024 descriptors (ulimit -n 1024), slowhttptest opens 1,100 connections at 200 a
second that each ask for the 950 KB sheet library three times over and read 32 bytes every
2 s through a window of 1 to 64 bytes, for --seconds (default 90):

    slowhttptest -X -c 1100 -r 200 -k 3 -n 2 -w 1 -y 64 -z 32 -l 90 -u .../xlsx.full.min.js

Meanwhile a signed-in client asks GET /api/auth/me once a second on a new connection, allowed
3 s per answer. Prints how many of its requests failed, the longest time from a failed
request to the next answered one, and the server's VmHWM. Goal: no request fails. --peer BIN measures a second binary
(an older build) the same way in the same run.

Measure a Release build (TBN_BIN overrides build-rel/tabulon). Needs slowhttptest (scripts/setup
installs it) and a hard descriptor limit above 1,200 for slowhttptest itself.
"""
import argparse
import os
import resource
import stat
import subprocess
import sys
import tempfile
import time
from pathlib import Path

import requests

ROOT = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "tests" / "e2e"))
os.environ.setdefault("TBN_BIN", str(ROOT / "build-rel" / "tabulon"))
from conftest import start_server  # noqa: E402

SHEET_LIBRARY = "/static/js/xlsx.full.min.js"
DESCRIPTORS = 1024


def vm_hwm_mib(pid):
    for line in Path(f"/proc/{pid}/status").read_text().splitlines():
        if line.startswith("VmHWM:"):
            return int(line.split()[1]) / 1024
    return 0.0


def measure(binary, seconds):
    with tempfile.TemporaryDirectory() as data:
        wrapper = Path(data) / "few-descriptors"
        wrapper.write_text(f'#!/bin/sh\nulimit -n {DESCRIPTORS}\nexec "{binary}" "$@"\n')
        wrapper.chmod(wrapper.stat().st_mode | stat.S_IXUSR)
        srv = start_server(Path(data) / "data", binary=wrapper)
        try:
            body = {"username": "admin", "password": "bench-password"}
            requests.post(srv.url + "/api/auth/register", json=body, timeout=30)
            token = requests.post(srv.url + "/api/auth/login", json=body,
                                  timeout=30).json()["token"]
            attack = subprocess.Popen(
                ["slowhttptest", "-X", "-c", "1100", "-r", "200", "-k", "3", "-n", "2", "-w", "1",
                 "-y", "64", "-z", "32", "-l", str(seconds), "-u", srv.url + SHEET_LIBRARY],
                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            failed = asked = 0
            longest, outage_since = 0.0, None
            started = time.monotonic()
            while time.monotonic() - started < seconds:
                tick = time.monotonic()
                asked += 1
                try:
                    r = requests.get(srv.url + "/api/auth/me", timeout=3,
                                     headers={"Authorization": f"Bearer {token}"})
                    ok = r.status_code == 200
                except requests.RequestException:
                    ok = False
                failed += not ok
                if not ok and outage_since is None:
                    outage_since = tick
                if outage_since is not None:
                    longest = max(longest, time.monotonic() - outage_since)
                    if ok:
                        outage_since = None
                time.sleep(max(0.0, 1 - (time.monotonic() - tick)))
            attack.terminate()
            attack.wait(timeout=30)
            return failed, asked, longest, vm_hwm_mib(srv.proc.pid)
        finally:
            srv.stop()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--seconds", type=int, default=90)
    parser.add_argument("--peer", help="a second binary measured the same way")
    args = parser.parse_args()
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))  # for slowhttptest's 1,100
    binaries = [("this build", os.environ["TBN_BIN"])]
    if args.peer:
        binaries.append(("peer", args.peer))
    print(f"{'binary':<11} {'failed':>6} {'asked':>6} {'longest outage s':>17} {'VmHWM MiB':>10}")
    for name, binary in binaries:
        failed, asked, longest, hwm = measure(binary, args.seconds)
        print(f"{name:<11} {failed:6d} {asked:6d} {longest:17.0f} {hwm:10.0f}")
        sys.stdout.flush()


if __name__ == "__main__":
    main()
