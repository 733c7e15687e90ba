#!/usr/bin/python3
"""What request bodies can make the server hold, measured by its own VmRSS and VmHWM (from
/proc/<pid>/status, sampled every 100 ms) on a fresh data directory:

1. 12 connections that have not signed in (6 to POST /api/auth/login, 6 to POST
   /api/templates/upload), each a multipart head declaring 209,715,200 bytes, all but 4 of
   them sent as fast as the server takes them, then a byte every 20 s, held for --hold s.
2. 48 connections that have not signed in, each a JSON head to POST /api/auth/login declaring
   16 MiB, all but 4 bytes sent, held for --hold s, then closed.
3. The same 48 bodies from a signed-in caller to PUT /api/auth/profile (a JSON route that
   takes 16 MiB), then closed.

Each case runs on a fresh server. For each: VmRSS before, its peak while held, VmHWM, and
VmRSS 5 s after the connections closed.
Goals: under 300 MB in 1; after 2 and 3 the server back within 100 MB of where it began.
--peer BIN measures a second binary (an older build) the same way in the same run.

Measure a Release build (TBN_BIN overrides build-rel/tabulon).
"""
import argparse
import os
import socket
import sys
import tempfile
import threading
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "tests" / "e2e"))
os.environ.setdefault("TBN_BIN", str(ROOT / "build-rel" / "tabulon"))
from conftest import start_server  # noqa: E402

BOUNDARY = "holdBoundary"


def status_mib(pid, key):
    for line in Path(f"/proc/{pid}/status").read_text().splitlines():
        if line.startswith(key + ":"):
            return int(line.split()[1]) / 1024
    return 0.0


class Holder(threading.Thread):
    """One connection: a head, all but 4 bytes of the body it declares, then a byte every
    `trickle` seconds until told to stop; stops quietly once the server hangs up."""

    def __init__(self, port, head, length, trickle, stop):
        super().__init__(daemon=True)
        self.port, self.head, self.length, self.trickle, self.stop = (
            port, head, length, trickle, stop)
        self.sent = 0
        self.sock = None

    def run(self):
        try:
            self.sock = socket.create_connection(("127.0.0.1", self.port), timeout=600)
            self.sock.sendall(self.head)
            piece = b"x" * (1 << 20)
            left = self.length - 4
            while left > 0 and not self.stop.is_set():
                chunk = piece[:min(left, len(piece))]
                self.sock.sendall(chunk)
                self.sent += len(chunk)
                left -= len(chunk)
            while not self.stop.wait(self.trickle):
                self.sock.sendall(b"x")
                self.sent += 1
        except OSError:
            pass

    def close(self):
        if self.sock is not None:
            self.sock.close()


def hold(srv, heads, hold_s, trickle):
    pid = srv.proc.pid
    start = status_mib(pid, "VmRSS")
    stop = threading.Event()
    holders = [Holder(srv.port, head, length, trickle, stop) for head, length in heads]
    for h in holders:
        h.start()
    peak, until = start, time.monotonic() + hold_s
    while time.monotonic() < until:
        peak = max(peak, status_mib(pid, "VmRSS"))
        time.sleep(0.1)
    hwm = status_mib(pid, "VmHWM")
    stop.set()
    for h in holders:
        h.close()
    for h in holders:
        h.join(timeout=30)
    time.sleep(5)
    return {"start": start, "peak": peak, "hwm": hwm, "after": status_mib(pid, "VmRSS"),
            "sent": sum(h.sent for h in holders)}


def head(method, path, content_type, length, token=None):
    lines = [f"{method} {path} HTTP/1.1", "Host: bench", f"Content-Type: {content_type}",
             f"Content-Length: {length}"]
    if token:
        lines.append(f"Authorization: Bearer {token}")
    return ("\r\n".join(lines) + "\r\n\r\n").encode()


def sign_in(srv):
    import requests
    body = {"username": "admin", "password": "bench-password"}
    requests.post(srv.url + "/api/auth/register", json=body, timeout=30).raise_for_status()
    r = requests.post(srv.url + "/api/auth/login", json=body, timeout=30)
    r.raise_for_status()
    return r.json()["token"]


def cases(hold_s):
    """Each case: its name, the heads and lengths of its connections given a token, and how
    long they are held."""
    form = f"multipart/form-data; boundary={BOUNDARY}"
    big, json_size = 209715200, 16 << 20
    return [
        ("12 anonymous 200 MB forms, trickled",
         lambda token: [(head("POST", path, form, big), big)
                        for path in ["/api/auth/login", "/api/templates/upload"] * 6], hold_s),
        ("48 anonymous 16 MiB JSON bodies",
         lambda token: [(head("POST", "/api/auth/login", "application/json", json_size),
                         json_size)] * 48, min(hold_s, 10)),
        ("48 signed-in 16 MiB JSON bodies",
         lambda token: [(head("PUT", "/api/auth/profile", "application/json", json_size, token),
                         json_size)] * 48, min(hold_s, 10)),
    ]


def measure(binary, hold_s):
    """Each case on a fresh server of its own, so that its VmHWM is its own."""
    rows = []
    for name, heads, seconds in cases(hold_s):
        with tempfile.TemporaryDirectory() as data:
            srv = start_server(Path(data), binary=binary)
            try:
                rows.append((name, hold(srv, heads(sign_in(srv)), seconds, 20)))
            finally:
                srv.stop()
    return rows


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--hold", type=float, default=60, help="seconds the 200 MB forms stay")
    parser.add_argument("--peer", help="a second binary measured the same way")
    args = parser.parse_args()
    binaries = [("this build", os.environ["TBN_BIN"])]
    if args.peer:
        binaries.append(("peer", args.peer))
    print(f"{'binary':<11} {'case':<38} {'sent MB':>8} {'start':>6} {'peak':>6} {'VmHWM':>6} "
          f"{'after':>6}  (MiB)")
    for name, binary in binaries:
        for case, row in measure(binary, args.hold):
            print(f"{name:<11} {case:<38} {row['sent'] / 1e6:8.0f} {row['start']:6.0f} "
                  f"{row['peak']:6.0f} {row['hwm']:6.0f} {row['after']:6.0f}")
    sys.stdout.flush()


if __name__ == "__main__":
    main()
