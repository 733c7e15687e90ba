#!/usr/bin/python3
"""What uploads make the server hold, by its own VmRSS and VmHWM (/proc/<pid>/status, sampled
every 50 ms), each case on a fresh server and data directory:

1. uploads: --count concurrent POST /api/templates/upload of one valid .xlsx of --mib MiB
   (a small sheet with a marker and a stored, incompressible media entry), each on its own
   connection, from the administrator.
2. gzip: --count concurrent uploads of a form sent with Content-Encoding: gzip whose file part
   is --mib MiB of zeros (a few hundred KiB sent each): refused 413 as it inflates past the
   route's 256 MiB.

For each: VmRSS before, VmHWM after, the answers' statuses and the slowest answer's time.
Goal: the server under 1 GB in both, for 16 at once of 255 MiB.
--before BIN measures a second binary (an older build) the same way in the same run.

Measure a Release build (TBN_BIN overrides build-release/tabulon).
"""
import argparse
import io
import os
import socket
import sys
import tempfile
import threading
import time
import zipfile
import zlib
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "tests" / "e2e"))
os.environ.setdefault("TBN_BIN", str(ROOT / "build-release" / "tabulon"))
import openpyxl  # noqa: E402
import sqlite3  # noqa: E402
from conftest import start_server  # noqa: E402
from report_setup import account  # noqa: E402

BOUNDARY = "probeBoundary42"


def status_mib(pid, key):
    for line in Path(f"/proc/{pid}/status").read_text().splitlines():
        if line.startswith(key + ":"):
            return int(line.split()[1]) / 1024
    return 0.0


def big_workbook(path, mib):
    book = openpyxl.Workbook()
    book.active["A1"] = "{{ orders.name }}"
    small = io.BytesIO()
    book.save(small)
    with open(path, "wb") as out:
        out.write(small.getvalue())
    with zipfile.ZipFile(path, "a", zipfile.ZIP_STORED) as package:
        with package.open("xl/media/blob.bin", "w", force_zip64=True) as entry:
            left = mib << 20
            while left:
                piece = os.urandom(min(left, 8 << 20))
                entry.write(piece)
                left -= len(piece)


def form_head(file_name, fields):
    head = b"".join(f"--{BOUNDARY}\r\nContent-Disposition: form-data; name=\"{k}\"\r\n\r\n"
                    f"{v}\r\n".encode() for k, v in fields.items())
    return head + (f"--{BOUNDARY}\r\nContent-Disposition: form-data; name=\"file\"; "
                   f"filename=\"{file_name}\"\r\nContent-Type: application/octet-stream\r\n\r\n"
                   ).encode()


def gzip_bomb(mib):
    packer = zlib.compressobj(9, zlib.DEFLATED, 16 + 15)
    out = [packer.compress(form_head("bomb.xlsx", {"name": "bomb"}))]
    zeros = bytes(1 << 20)
    out += [packer.compress(zeros) for _ in range(mib)]
    out.append(packer.compress(f"\r\n--{BOUNDARY}--\r\n".encode()))
    out.append(packer.flush())
    return b"".join(out)


def post(port, token, body_parts, length, gzip, result):
    """Sends one upload from `body_parts` (bytes or a file path per part); the status it got."""
    started = time.monotonic()
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=600) as sock:
            head = (f"POST /api/templates/upload HTTP/1.1\r\nHost: t\r\n"
                    f"Authorization: {token}\r\nConnection: close\r\n"
                    f"Content-Type: multipart/form-data; boundary={BOUNDARY}\r\n"
                    + ("Content-Encoding: gzip\r\n" if gzip else "")
                    + f"Content-Length: {length}\r\n\r\n").encode()
            sock.sendall(head)
            try:
                for part in body_parts:
                    if isinstance(part, Path):
                        with open(part, "rb") as f:
                            sock.sendfile(f)
                    else:
                        sock.sendall(part)
            except OSError:
                pass  # refused while it was sent; the answer tells
            answer = b""
            while True:
                piece = sock.recv(65536)
                if not piece:
                    break
                answer += piece
        result.append((int(answer.split()[1]) if answer else 0, time.monotonic() - started))
    except OSError as e:
        result.append((str(e), time.monotonic() - started))


def run_case(binary, case, count, mib, workdir):
    os.environ["TBN_BIN"] = str(binary)
    srv = start_server(Path(tempfile.mkdtemp(dir=workdir)), binary=binary)
    try:
        db = sqlite3.connect(srv.data_dir / "tabulon.db", isolation_level=None)
        token = account(srv, db, "admin")["headers"]["Authorization"]
        if case == "uploads":
            book = Path(workdir) / f"big_{mib}.xlsx"
            if not book.exists():
                big_workbook(book, mib)
            head = form_head("big.xlsx", {"name": "big"})
            tail = f"\r\n--{BOUNDARY}--\r\n".encode()
            parts, length = [head, book, tail], len(head) + book.stat().st_size + len(tail)
            gzip = False
        else:
            bomb = gzip_bomb(mib)
            parts, length, gzip = [bomb], len(bomb), True
        pid = srv.proc.pid
        before = status_mib(pid, "VmRSS")
        results = []
        threads = [threading.Thread(target=post, args=(srv.port, token, parts, length, gzip,
                                                       results)) for _ in range(count)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        return {"rss_before": before, "hwm": status_mib(pid, "VmHWM"),
                "statuses": sorted({str(s) for s, _ in results}),
                "slowest": max(t for _, t in results), "sent": length}
    finally:
        srv.stop()


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--count", type=int, default=16)
    parser.add_argument("--mib", type=int, default=255)
    parser.add_argument("--before", help="a second binary measured the same way")
    parser.add_argument("--cases", default="uploads,gzip")
    args = parser.parse_args()
    binaries = [("this", Path(os.environ["TBN_BIN"]))]
    if args.before:
        binaries.append(("before", Path(args.before)))
    with tempfile.TemporaryDirectory(prefix="upload_probe_") as workdir:
        for case in args.cases.split(","):
            for name, binary in binaries:
                got = run_case(binary, case, args.count, args.mib, workdir)
                print(f"{case:8} {name:7} {args.count} x {got['sent'] / 1e6:9.2f} MB sent: "
                      f"VmRSS before {got['rss_before']:7.1f} MiB, VmHWM {got['hwm']:7.1f} MiB, "
                      f"answers {','.join(got['statuses'])}, slowest {got['slowest']:.1f} s",
                      flush=True)


if __name__ == "__main__":
    main()
