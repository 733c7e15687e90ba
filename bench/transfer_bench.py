#!/usr/bin/python3
"""Configuration package export and import of 1000 data sources, 5000 datasets and 200 template
files (and of a quarter and a half of that, to show how time and memory grow with size).

Starts the built server (TBN_BIN overrides build-rel/tabulon) on a fresh data directory, seeds
the rows straight into its configuration database and the template files into its templates
folder, then times POST /api/tbn/export, and POST /api/tbn/import of that package into a second
fresh server (new rows), then again with overwrite (every row matched and updated). Each
server's peak memory (VmHWM) is read after each step. The peer, measured in the same run, is
a plain Python program doing the same work on the same rows: reading them with sqlite3,
writing config.xml, deflating the archive with zipfile (level 6), and on import unzipping and
inserting the rows in one transaction; its peak memory is its own process's maximum RSS.
"""
import argparse
import io
import multiprocessing
import resource
import shutil
import sqlite3
import sys
import tempfile
import time
import zipfile
from pathlib import Path

import openpyxl
import requests

ROOT = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "tests" / "e2e"))
import conftest  # noqa: E402

FULL = (1000, 5000, 200)


def template_bytes():
    wb = openpyxl.Workbook()
    ws = wb.active
    ws["A1"] = "Report {%=year%}"
    ws["A2"] = "{% ds_0 vfill %}"
    for row in range(3, 60):
        for col in range(1, 8):
            ws.cell(row, col, f"label {row}-{col}")
    out = io.BytesIO()
    wb.save(out)
    return out.getvalue()


def vm_hwm_mib(pid):
    for line in Path(f"/proc/{pid}/status").read_text().splitlines():
        if line.startswith("VmHWM:"):
            return int(line.split()[1]) / 1024
    return 0.0


def signed_in(server):
    requests.post(server.url + "/api/auth/register", json={"username": "bench", "password": "pw"})
    token = requests.post(server.url + "/api/auth/login",
                          json={"username": "bench", "password": "pw"}).json()["token"]
    return {"Authorization": f"Bearer {token}"}


def seed(server, counts, template):
    sources, sets, templates = counts
    db = sqlite3.connect(server.data_dir / "tabulon.db")
    # Only the benchmark's own rows: the seeded demo content goes first.
    for table in ("app_reports", "report_templates", "dataset_params", "datasets",
                  "datasource_configs"):
        db.execute(f"DELETE FROM {table}")
    db.executemany(
        "INSERT INTO datasource_configs(id,name,db_type,host,port,user,password,database,"
        "file_path,description,owner_id) VALUES (?,?,?,?,?,?,?,?,?,?,0)",
        [(i + 1, f"source {i}", "mysql", f"db{i}.example", 3306, "report", "", f"sales_{i}", "",
          f"Data source number {i} & more") for i in range(sources)])
    db.executemany(
        "INSERT INTO datasets(name,datasource_id,query_sql,return_type,params_json,description,"
        "owner_id) VALUES (?,?,?,?,?,?,0)",
        [(f"ds_{i}", i % sources + 1,
          f"SELECT region, amount FROM sales_{i} WHERE yr = |year:year| AND amount > 100",
          "multi_row", '[{"name":"year","type":"number","default":2024,"required":true}]',
          f"Dataset {i}") for i in range(sets)])
    folder = server.data_dir / "uploads" / "templates"
    rows = []
    for i in range(templates):
        path = folder / f"report_{i}.xlsx"
        path.write_bytes(template)
        rows.append((f"report {i}", f"report_{i}.xlsx", str(path)))
    db.executemany("INSERT INTO report_templates(name,file_name,file_path,owner_id) "
                   "VALUES (?,?,?,0)", rows)
    db.commit()
    db.close()


def timed(call):
    start = time.perf_counter()
    answer = call()
    return answer, time.perf_counter() - start


def escape(text):
    return text.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")


def peer_export(db_path, out_path, queue):
    start = time.perf_counter()
    db = sqlite3.connect(db_path)
    parts = ["<?xml version='1.0' encoding='utf-8'?>\n<TabulonConfig>"]
    for row in db.execute("SELECT id,name,db_type,host,port,user,password,database,file_path,"
                          "description FROM datasource_configs ORDER BY id"):
        parts.append("<DataSource>" + "".join(f"<F>{escape(str(v))}</F>" for v in row) +
                     "</DataSource>")
    for row in db.execute("SELECT name,datasource_id,query_sql,return_type,description,"
                          "params_json FROM datasets ORDER BY id"):
        parts.append("<DataSet>" + "".join(f"<F>{escape(str(v))}</F>" for v in row) +
                     "</DataSet>")
    parts.append("</TabulonConfig>")
    with zipfile.ZipFile(out_path, "w", zipfile.ZIP_DEFLATED, compresslevel=6) as archive:
        archive.writestr("config.xml", "".join(parts))
        archive.writestr("marker_aliases.json", "[]")
        for name, path in db.execute("SELECT file_name,file_path FROM report_templates"):
            archive.writestr("templates/" + name, Path(path).read_bytes())
    queue.put((time.perf_counter() - start,
               resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024))


def unescape(text):
    return text.replace("&lt;", "<").replace("&gt;", ">").replace("&amp;", "&")


def fields(block):
    return [unescape(part.split("</F>")[0]) for part in block.split("<F>")[1:]]


def peer_import(package, db_path, folder, queue):
    start = time.perf_counter()
    db = sqlite3.connect(db_path)
    with zipfile.ZipFile(package) as archive:
        text = archive.read("config.xml").decode()
        body, _, sets = text.partition("<DataSet>")
        db.executemany(
            "INSERT INTO datasource_configs(name,db_type,host,port,user,password,database,"
            "file_path,description,owner_id) VALUES (?,?,?,?,?,?,?,?,?,1)",
            [fields(block)[1:] for block in body.split("<DataSource>")[1:]])
        db.executemany(
            "INSERT INTO datasets(name,datasource_id,query_sql,return_type,description,"
            "params_json,owner_id) VALUES (?,?,?,?,?,?,1)",
            [fields(block) for block in ("<DataSet>" + sets).split("<DataSet>")[1:]])
        for name in archive.namelist():
            if name.startswith("templates/"):
                (folder / name.split("/", 1)[1]).write_bytes(archive.read(name))
    db.commit()
    queue.put((time.perf_counter() - start,
               resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024))


def run_peer(target, *args):
    queue = multiprocessing.Queue()
    child = multiprocessing.Process(target=target, args=(*args, queue))
    child.start()
    seconds, peak_mib = queue.get()
    child.join()
    return seconds, peak_mib


def measure(binary, counts, template, work):
    source = conftest.start_server(work / "a", binary=binary)
    target = conftest.start_server(work / "b", binary=binary)
    try:
        seed(source, counts, template)
        headers = signed_in(source)
        base_a = vm_hwm_mib(source.proc.pid)
        r, export_s = timed(lambda: requests.post(source.url + "/api/tbn/export", headers=headers,
                                                  json={}, timeout=600))
        assert r.status_code == 200, r.text
        package = r.content
        export_mib = vm_hwm_mib(source.proc.pid)

        headers_b = signed_in(target)
        base_b = vm_hwm_mib(target.proc.pid)
        results = []
        for flag in ("false", "true"):
            r, seconds = timed(lambda: requests.post(
                target.url + "/api/tbn/import", headers=headers_b, timeout=600,
                files={"file": ("config.tbn", package)}, data={"overwrite": flag}))
            assert r.status_code == 200, r.text
            results.append((seconds, vm_hwm_mib(target.proc.pid), r.json()["stats"]))
    finally:
        source.stop()
        target.stop()

    peer_db = work / "peer.db"
    shutil.copy(source.data_dir / "tabulon.db", peer_db)
    peer_package = work / "peer.zip"
    peer_export_s, peer_export_mib = run_peer(peer_export, str(peer_db), str(peer_package))
    empty_db = work / "peer_empty.db"
    shutil.copy(target.data_dir / "tabulon.db", empty_db)
    sqlite3.connect(empty_db).executescript(
        "PRAGMA foreign_keys=OFF; DELETE FROM datasets; DELETE FROM datasource_configs;")
    folder = work / "peer_templates"
    folder.mkdir()
    peer_import_s, peer_mib = run_peer(peer_import, str(peer_package), str(empty_db), folder)
    return {"export": (export_s, base_a, export_mib, len(package)),
            "import": results, "base_b": base_b,
            "peer": (peer_export_s, peer_import_s, peer_export_mib, peer_mib)}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--scales", default="0.25,0.5,1")
    args = parser.parse_args()
    binary = Path(conftest.os.environ.get("TBN_BIN", ROOT / "build-rel" / "tabulon"))
    template = template_bytes()
    print(f"binary: {binary}; template file {len(template)} bytes")
    print("scale  sources sets templates | export s  MiB(peak/base) package | import-new s  "
          "MiB | import-overwrite s MiB | peer export s  import s  MiB(export/import)")
    for scale in (float(s) for s in args.scales.split(",")):
        counts = tuple(max(1, int(n * scale)) for n in FULL)
        with tempfile.TemporaryDirectory() as work:
            m = measure(binary, counts, template, Path(work))
        export_s, base_a, export_mib, size = m["export"]
        (new_s, new_mib, stats), (over_s, over_mib, _) = m["import"]
        peer_export_s, peer_import_s, peer_export_mib, peer_mib = m["peer"]
        print(f"{scale:5.2f}  {counts[0]:7d} {counts[1]:4d} {counts[2]:9d} | {export_s:8.3f}  "
              f"{export_mib:6.1f}/{base_a:5.1f} {size / 1048576:6.1f}M | {new_s:11.3f} "
              f"{new_mib:6.1f} | {over_s:17.3f} {over_mib:6.1f} | {peer_export_s:12.3f} "
              f"{peer_import_s:9.3f} {peer_export_mib:6.1f}/{peer_mib:.1f}")
        assert stats["datasources"] == counts[0] and stats["datasets"] == counts[1], stats


if __name__ == "__main__":
    main()
