#!/usr/bin/python3
"""End-to-end report runs of a 10000 x 10 workbook through POST /api/reports/run on loopback,
side by side with libxlsxwriter writing the same cells from the same table.

Starts the built server (TBN_BIN overrides build-rel/tabulon) on a fresh data directory, makes a
SQLite data source with 10000 rows of 10 columns, a dataset over it and two one-marker workbook
templates, a plain one and one whose filled row is styled (font, colour, borders, alignment,
number format: every cell of the output carries its style into the preview). It runs each
report three times alone (with the server's own split of the run into preparation, query and
fill, write, and preview with the answer text, read from its log lines) and measures the
server's peak memory during one run above the idle server (VmHWM reset before the run).
Then, --rounds times: the peer (bench/report_run_peer, libxlsxwriter's constant-memory writer:
query, write, close) and the report run alternately, --repeats times each, for both templates;
and the throughput of plain runs from --concurrent clients at once against that of one client,
each over --seconds, measured by wrk (a C client: Python threads reading the 4.6 MB answers
measured the client). Prints each round and the median and spread over the rounds.
"""
import argparse
import io
import os
import re
import shutil
import sqlite3
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

import openpyxl
import requests
from openpyxl.styles import Alignment, Border, Font, Side

ROOT = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "tests" / "e2e"))
import conftest  # noqa: E402

ROWS, COLS = 10000, 10
SPLIT = re.compile(r"report run: .*?prepare (\d+) ms, query and fill (\d+) ms, write (\d+) ms, "
                   r"(\d+) bytes")
ANSWER = re.compile(r"report answer: .*?preview and answer text (\d+) ms, (\d+) bytes")


def make_source(path):
    connection = sqlite3.connect(path)
    names = [f"c{i}" for i in range(COLS)]
    connection.execute(f"CREATE TABLE big ({', '.join(n + ' ' + ('TEXT' if i % 3 == 0 else 'REAL') for i, n in enumerate(names))})")
    connection.executemany(
        f"INSERT INTO big VALUES ({','.join('?' * COLS)})",
        [[f"row{r}-{c}" if c % 3 == 0 else r * 1.5 + c for c in range(COLS)]
         for r in range(ROWS)])
    connection.commit()
    connection.close()


def template_bytes(styled=False):
    wb = openpyxl.Workbook()
    ws = wb.active
    thin = Side(style="thin")
    for c in range(COLS):
        ws.cell(1, c + 1, f"Column {c}")
        if styled:
            cell = ws.cell(2, c + 1)
            cell.font = Font(italic=True, color="FF1F497D")
            cell.border = Border(top=thin, bottom=thin, left=thin, right=thin)
            cell.alignment = Alignment(horizontal="right")
            cell.number_format = "#,##0.00"
    ws["A2"] = "{% big vfill %}"
    out = io.BytesIO()
    wb.save(out)
    return out.getvalue()


def status_kib(pid, key):
    for line in Path(f"/proc/{pid}/status").read_text().splitlines():
        if line.startswith(key + ":"):
            return int(line.split()[1])
    return 0


def vm_hwm_kib(pid):
    return status_kib(pid, "VmHWM")


def reset_peak(pid):
    # Writing 5 sets VmHWM back to the current resident size.
    Path(f"/proc/{pid}/clear_refs").write_text("5")


def run_once(url, headers, template_id, parse=True, size=False):
    start = time.perf_counter()
    r = requests.post(url + "/api/reports/run", headers=headers, timeout=600,
                      json={"template_id": template_id, "param_values": {}})
    elapsed = time.perf_counter() - start
    if r.status_code != 200:
        raise RuntimeError(f"run failed: {r.status_code} {r.text[:200]}")
    data = r.json()["data"] if parse else None
    return (elapsed, data, len(r.content)) if size else (elapsed, data)


def peer_run(peer, source, out, repeats, styled):
    """The peer's times in seconds and its peak resident set above its start in KiB, as it
    reads them itself (a child's rusage would count what it took over from this process)."""
    args = [str(peer), str(source), str(out), str(repeats)] + (["styled"] if styled else [])
    done = subprocess.run(args, capture_output=True, text=True, check=True, timeout=600)
    start_kib, peak_kib = map(int, done.stderr.split()[-2:])
    return [float(line) / 1000 for line in done.stdout.split()], peak_kib - start_kib


def peer_times(peer, source, out, repeats, styled):
    return peer_run(peer, source, out, repeats, styled)[0]


def spread(values, unit="", digits=2):
    return (f"median {statistics.median(values):.{digits}f}{unit} "
            f"(min {min(values):.{digits}f}, max {max(values):.{digits}f}, n={len(values)})")


def thread_times(pid):
    """Seconds the server's threads ran and waited runnable for a CPU, from their schedstat."""
    ran = waited = 0
    for stat in Path(f"/proc/{pid}/task").glob("*/schedstat"):
        try:
            fields = stat.read_text().split()
        except OSError:  # a thread that ended meanwhile
            continue
        ran += int(fields[0])
        waited += int(fields[1])
    return ran / 1e9, waited / 1e9


WRK_RATE = re.compile(r"Requests/sec:\s+([0-9.]+)")
WRK_FAILED = re.compile(r"Non-2xx or 3xx responses: (\d+)")
WRK_LATENCY = re.compile(r"^\s+(50|99)%\s+([0-9.]+)(us|ms|s)\s*$", re.M)


def wrk_post(url, path, body, token, connections, seconds, work):
    """Answers per second over `seconds` with `connections` clients that each post `body` (JSON
    text) again as soon as the last answer has arrived, measured by wrk: a C client, so that
    reading the answers (4.6 MB each) does not measure Python instead of the server. Gives the
    rate, the count of answers other than 2xx and the latency percentiles 50 and 99 in ms."""
    script = work / "post.lua"
    script.write_text(
        'wrk.method = "POST"\n'
        f"wrk.body = '{body}'\n"
        'wrk.headers["Content-Type"] = "application/json"\n'
        f'wrk.headers["Authorization"] = "Bearer {token}"\n')
    done = subprocess.run(
        ["wrk", f"-t{connections}", f"-c{connections}", f"-d{seconds}s", "--timeout", "60s",
         "--latency", "-s", str(script), url + path],
        capture_output=True, text=True, check=True, timeout=seconds + 120)
    failed = WRK_FAILED.search(done.stdout)
    scale = {"us": 1e-3, "ms": 1, "s": 1e3}
    latency = {p: float(v) * scale[u] for p, v, u in WRK_LATENCY.findall(done.stdout)}
    return (float(WRK_RATE.search(done.stdout).group(1)), int(failed.group(1)) if failed else 0,
            latency)


def wrk_rate(url, token, template_id, connections, seconds, work):
    body = f'{{"template_id": {template_id}, "param_values": {{}}}}'
    return wrk_post(url, "/api/reports/run", body, token, connections, seconds, work)


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--concurrent", type=int, default=8)
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--repeats", type=int, default=3)
    parser.add_argument("--seconds", type=int, default=4,
                        help="length of each throughput measurement")
    parser.add_argument("--styled-first", action="store_true",
                        help="run the styled template before the plain one on the fresh server")
    args = parser.parse_args()
    binary = Path(conftest.os.environ.get("TBN_BIN", ROOT / "build-rel" / "tabulon"))
    peer = Path(conftest.os.environ.get("TBN_PEER", binary.parent / "bench" / "report_run_peer"))
    work = Path(tempfile.mkdtemp(prefix="tbn_report_bench_"))
    source = work / "big.db"
    make_source(source)
    start = time.perf_counter()
    connection = sqlite3.connect(source)
    connection.execute("SELECT * FROM big").fetchall()
    connection.close()
    query_alone = time.perf_counter() - start

    server = conftest.start_server(work / "data", binary=binary)
    try:
        requests.post(server.url + "/api/auth/register",
                      json={"username": "bench", "password": "pw"}).raise_for_status()
        token = requests.post(server.url + "/api/auth/login",
                              json={"username": "bench", "password": "pw"}).json()["token"]
        headers = {"Authorization": f"Bearer {token}"}
        r = requests.post(server.url + "/api/datasources", headers=headers,
                          json={"name": "big", "db_type": "sqlite", "file_path": str(source)})
        r.raise_for_status()
        requests.post(server.url + "/api/datasets", headers=headers,
                      json={"datasource_id": r.json()["data"]["id"], "name": "big",
                            "query_sql": "SELECT * FROM big"}).raise_for_status()
        templates = {}
        for kind in ("plain", "styled"):
            r = requests.post(server.url + "/api/templates/upload", headers=headers,
                              files={"file": (f"{kind}.xlsx", template_bytes(kind == "styled"))},
                              data={"name": kind})
            r.raise_for_status()
            templates[kind] = r.json()["data"]["id"]
        template_id = templates["plain"]
        pid = server.proc.pid
        idle_kib = status_kib(pid, "VmRSS")

        print(f"binary: {binary}; peer: {peer}")
        print(f"idle server: {idle_kib / 1024:.1f} MiB resident")
        # The first run touches fresh memory; the later ones show the steady state.
        kinds = ("styled", "plain") if args.styled_first else ("plain", "styled")
        runs = [(kind, order) for kind in kinds for order in ("first", "second", "third")]
        rises = {"plain": [], "styled": []}
        for kind, order in runs:
            reset_peak(pid)
            before_kib = status_kib(pid, "VmRSS")
            alone, data, answer_size = run_once(server.url, headers, templates[kind], size=True)
            peak_kib = vm_hwm_kib(pid)
            rises[kind].append((peak_kib - before_kib) / 1024)
            peer_seconds, peer_kib = peer_run(peer, source, work / "peer.xlsx", 1,
                                              kind == "styled")
            split = SPLIT.findall(server.stderr_text())
            answer = ANSWER.findall(server.stderr_text())
            print(f"{kind} template, {order} run of {ROWS} x {COLS}: {alone * 1000:.0f} ms end to "
                  f"end (answer {len(data['content']) / 1e6:.1f} MB of preview text); peak "
                  f"{(peak_kib - idle_kib) / 1024:.1f} MiB above the idle server "
                  f"({(peak_kib - before_kib) / 1024:.1f} MiB above the server before the run)")
            print(f"  memory: {kind} run {alone * 1000:.0f} ms, answer {answer_size / 1e6:.1f} MB, "
                  f"VmHWM {(peak_kib - before_kib) * 1024 / 1e6:.1f} MB above the resident set "
                  f"before the run; peer libxlsxwriter {peer_seconds[0] * 1000:.0f} ms, VmHWM "
                  f"{peer_kib * 1024 / 1e6:.1f} MB above its resident set at its start")
            if split:
                prepare, fill, write, size = map(int, split[-1])
                print(f"  server split: prepare {prepare} ms, query and fill {fill} ms, "
                      f"write {write} ms, output {size / 1e6:.2f} MB; "
                      f"preview and answer {alone * 1000 - prepare - fill - write:.0f} ms")
            if answer:
                preview_ms, answer_bytes = map(int, answer[-1])
                print(f"  preview and answer text in the server: {preview_ms} ms for "
                      f"{answer_bytes / 1e6:.1f} MB, {100 * preview_ms / (alone * 1000):.0f}% "
                      f"of the run")
        for kind in ("plain", "styled"):
            print(f"{kind} run, VmHWM above the resident set before the run: "
                  f"{spread([r * 1.048576 for r in rises[kind]], ' MB', 1)} (target at most 30 MB)")
        print(f"  the query alone in python's sqlite3: {query_alone * 1000:.0f} ms")
        print(f"  peak memory after these runs: {vm_hwm_kib(pid) / 1024:.0f} MiB")

        ratios = {"plain": [], "styled": []}
        scaling = []
        for round_no in range(args.rounds):
            line = []
            for kind in ("plain", "styled"):
                ours, theirs = [], []
                for _ in range(args.repeats):
                    theirs += peer_times(peer, source, work / "peer.xlsx", 1, kind == "styled")
                    ours.append(run_once(server.url, headers, templates[kind], parse=False)[0])
                ratio = statistics.median(ours) / statistics.median(theirs)
                ratios[kind].append(ratio)
                line.append(f"{kind} run {statistics.median(ours) * 1000:.0f} ms, libxlsxwriter "
                            f"{statistics.median(theirs) * 1000:.0f} ms, ratio {ratio:.2f}")
            alone, failed_alone, _ = wrk_rate(server.url, token, template_id, 1, args.seconds,
                                              work)
            ran0, waited0 = thread_times(pid)
            rate, failed, latency = wrk_rate(server.url, token, template_id, args.concurrent,
                                             args.seconds, work)
            ran1, waited1 = thread_times(pid)
            # Against the faster of wrk's one client and the Python client's single run, so that
            # a client's own delay per answer cannot flatter the factor.
            single = statistics.median(
                [run_once(server.url, headers, template_id, parse=False)[0]
                 for _ in range(args.repeats)])
            factor = rate / max(alone, 1 / single)
            scaling.append(factor)
            print(f"round {round_no + 1}: " + "; ".join(line))
            print(f"  {args.concurrent} clients at once: {rate:.1f} runs/s against {alone:.1f} "
                  f"runs/s from one client and {1 / single:.1f} runs/s from single runs: "
                  f"x{factor:.2f}; latency median {latency.get('50', 0):.0f} ms, "
                  f"99% {latency.get('99', 0):.0f} ms; failed answers {failed + failed_alone}")
            # Server threads' CPU per run against the wall per run shows whether the runs
            # overlap or wait for each other.
            runs = rate * args.seconds
            print(f"  server threads ran {(ran1 - ran0) / runs * 1000:.0f} ms and waited for a "
                  f"CPU {(waited1 - waited0) / runs * 1000:.0f} ms per run; load average "
                  f"{os.getloadavg()[0]:.1f} on {os.cpu_count()} CPUs")
        print(f"plain run / libxlsxwriter: {spread(ratios['plain'])}")
        print(f"styled run / libxlsxwriter: {spread(ratios['styled'])}")
        print(f"{args.concurrent} concurrent runs, throughput over one run alone: "
              f"{spread(scaling, 'x')}")
        print(f"server peak memory (VmHWM): {vm_hwm_kib(pid) / 1024:.0f} MiB")
    finally:
        server.stop()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
