"""The bounds of a configuration import: text entries, records and aliases capped, long names
refused naming the field, bombs answered before the work, templates checked as an upload is,
re-imports that change nothing, and the leftovers of a killed import removed at start-up."""
import io
import json
import os
import signal
import sqlite3
import struct
import threading
import time
import zipfile

from conftest import start_server
from report_setup import docx_bytes, make_sales_db, upload, xlsx_bytes
from transfer_setup import (LIMITS, Site, alias_list, config_xml, dataset, make_package,
                            module_site, sqlite_source)


site = module_site("bounds")


def lying_entry(name, real_size, declared_size):
    """A package whose one entry inflates to `real_size` bytes but declares `declared_size`."""
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as archive:
        archive.writestr(name, b"\0" * real_size)
    data = bytearray(out.getvalue())
    info = zipfile.ZipFile(io.BytesIO(bytes(data))).infolist()[0]
    # Local header: uncompressed size at offset 22; central directory entry: at offset 24.
    struct.pack_into("<I", data, info.header_offset + 22, declared_size)
    central = data.rindex(b"PK\x01\x02")
    struct.pack_into("<I", data, central + 24, declared_size)
    return bytes(data)


def test_refusals_answer_400_and_write_nothing(site):
    long_name = "n" * 300
    cases = [
        # Bombs: before the work when the directory shows it, while inflating when it lies.
        (make_package([("config.xml", b" " * (9 << 20))]), LIMITS),
        (make_package([(f"templates/z{i}.txt", b"\0" * (40 << 20)) for i in range(3)]), LIMITS),
        (lying_entry("config.xml", 8 << 20, 1024), LIMITS),
        (make_package([("config.xml", b"<DataSource></DataSource>" * 10001)]), LIMITS),
        (make_package([("marker_aliases.json",
                        alias_list((f"a{i}", "x") for i in range(10001)))]), LIMITS),
        # Names and texts a form would not allow, the field named.
        (make_package([("config.xml", config_xml([sqlite_source(long_name, "/tmp/x.db")]))]),
         "Data source name is longer than 255 characters"),
        (make_package([("config.xml", config_xml(
            datasets=[dataset("d", "s", sql="S" * (512 * 1024 + 1))]))]),
         "Dataset query_sql is longer than 524288 characters"),
        (make_package([("marker_aliases.json", alias_list([(long_name, "x")]))]),
         "Alias name is longer than 255 characters"),
        (make_package([(f"templates/{'t' * 300}.txt", b"x")]),
         "Template file name is longer than 255 bytes"),
        # Templates an upload refuses.
        (make_package([("templates/run.sh", b"#!/bin/sh\n")]),
         "templates/run.sh: Only .xlsx/.xls/.docx/.txt/.csv/.json/.xml/.html files are supported"),
    ]
    before = site.snapshot()
    for package, detail in cases:
        for route in ("/api/tbn/import", "/api/tbn/import/preview"):
            r = site.srv.post(route, headers=site.admin, files={"file": ("c.tbn", package)})
            assert (r.status_code, r.json()) == (400, {"detail": detail}), (route, detail)
    # The preview takes a template's name only; the import inflates it and meets the lie.
    r = site.import_package(lying_entry("templates/bomb.txt", 8 << 20, 1024))
    assert (r.status_code, r.json()) == (400, {"detail": LIMITS})
    assert site.snapshot() == before
    assert not list(site.templates_dir.glob(".tbn_import_*"))
    assert site.db.execute("PRAGMA integrity_check").fetchone() == ("ok",)


def test_json_import_refuses_counts_over_the_limit_and_writes_nothing(site):
    aliases = {f"a{i}": "x" for i in range(20000)}
    sources = [{"name": f"s{i}", "db_type": "sqlite"} for i in range(10001)]
    cases = [({"aliases": aliases}, "More than 10000 aliases"),
             ({"datasources": sources}, "More than 10000 datasources")]
    before = site.snapshot()
    for document, detail in cases:
        r = site.srv.post("/api/config/import", headers=site.admin,
                          files={"file": ("c.json", json.dumps(document))})
        assert (r.status_code, r.json()) == (400, {"detail": detail})
    assert site.snapshot() == before
    assert site.db.execute("PRAGMA integrity_check").fetchone() == ("ok",)


def test_json_import_keeps_a_repeated_alias_in_its_first_place_with_its_last_value(site):
    site.clear_demo()
    members = ",".join(f'"a{i}":"{i}"' for i in range(100))
    text = "{\"aliases\":{" + members + ',"a1":"again"}}'
    r = site.srv.post("/api/config/import", headers=site.admin,
                      files={"file": ("c.json", text)})
    assert r.status_code == 200, r.text
    stored = json.loads(site.alias_store.read_text(encoding="utf-8"))
    assert list(stored) == [f"a{i}" for i in range(100)]
    assert stored["a1"] == "again" and stored["a99"] == "99"


def test_a_broken_workbook_is_refused_like_an_upload(site):
    before = site.snapshot()
    r = site.import_package(make_package([("templates/evil.xlsx", b"not a workbook")]))
    assert r.status_code == 400 and r.json()["detail"].startswith("evil.xlsx: ")
    assert site.snapshot() == before


def test_entities_decode_once(site, tmp_path):
    sales = tmp_path / "s.db"
    make_sales_db(sales)
    name = "&amp;lt;" + "&lt;" * 100000
    xml = config_xml([sqlite_source("e", str(sales))]).replace(
        b"<Description />", f"<Description>{name}</Description>".encode())
    r = site.import_package(make_package([("config.xml", xml)]))
    assert r.status_code == 200, r.text
    stored = site.db.execute("SELECT description FROM datasource_configs WHERE name='e'").fetchone()
    assert stored == ("&lt;" + "<" * 100000,)


def test_reimport_with_overwrite_changes_nothing(site):
    site.clear_demo()
    package = make_package([("templates/g.txt", b"hello {{x}}"),
                            ("marker_aliases.json", alias_list([("a", "1"), ("b", "2")]))])
    assert site.import_package(package).status_code == 200
    before = site.snapshot()
    for _ in range(2):
        r = site.import_package(package, overwrite="1")
        assert r.status_code == 200, r.text
        assert r.json()["stats"]["templates"] == 1
    assert site.snapshot() == before
    # Changed content gets a file of its own and the old one goes.
    r = site.import_package(make_package([("templates/g.txt", b"changed")]), overwrite="1")
    assert r.status_code == 200
    rows, files, _ = site.snapshot()
    assert len(rows["report_templates"]) == 1 and list(files.values()) == [b"changed"]


def test_repeated_file_names_come_back_to_their_rows(site):
    """Two templates uploaded as one file name leave as "g.xlsx" and "g (2).xlsx"; the server's
    own package imported back with overwrite finds both rows again and leaves no file behind."""
    site.clear_demo()
    for name, data in (("first", xlsx_bytes()), ("second", docx_bytes())):
        r = upload(site.srv, site.admin, name, "g.xlsx" if name == "first" else "g.docx", data)
        assert r.status_code == 200, r.text
    r = upload(site.srv, site.admin, "third", "g.xlsx", xlsx_bytes())
    assert r.status_code == 200, r.text
    package = site.export()
    names = sorted(n for n in zipfile.ZipFile(io.BytesIO(package)).namelist()
                   if n.startswith("templates/"))
    assert names == ["templates/g (2).xlsx", "templates/g.docx", "templates/g.xlsx"]
    before = site.snapshot()
    r = site.import_package(package, overwrite="1")
    assert r.status_code == 200, r.text
    assert r.json()["stats"]["templates"] == 3
    assert site.snapshot() == before


def test_many_aliases_merge_in_order(site):
    site.clear_demo()
    site.set_aliases({"k0": "old", "keep": "x"})
    pairs = [(f"k{i}", str(i)) for i in range(5000)] + [("k1", "again")]
    r = site.import_package(make_package([("marker_aliases.json", alias_list(pairs))]),
                            overwrite="1")
    assert r.status_code == 200, r.text
    stored = json.loads(site.alias_store.read_text(encoding="utf-8"))
    assert list(stored)[:3] == ["k0", "keep", "k1"] and len(stored) == 5001
    assert stored["k0"] == "0" and stored["k1"] == "again"


def test_start_up_removes_what_a_killed_import_left(tmp_path):
    site = Site(tmp_path)
    try:
        placed = site.templates_dir / "orphan.txt"
        placed.write_text("x")
        kept = site.templates_dir / "kept.txt"
        kept.write_text("y")
        site.db.execute("INSERT INTO report_templates(name,file_name,file_path,description,"
                        "group_id,dataset_ids,markers_json,owner_id) "
                        "VALUES ('k','kept.txt',?,'',0,'[]','[]',0)", (str(kept),))
        staging = site.templates_dir / ".tbn_import_deadbeef"
        staging.mkdir()
        (staging / "3").write_text("staged")
        (staging / "placed").write_text(f"{placed}\n{kept}\n")
        data = site.srv.data_dir / "uploads" / "data"
        data.mkdir(parents=True, exist_ok=True)
        for name in ("marker_aliases.json.tmp.123.4", "param_cache.json.tmp.9.0"):
            (data / name).write_text("{")
        (data / "notes.tmp.txt").write_text("kept")
        # A real kill in the middle of importing a package of many templates.
        package = make_package([(f"templates/t{i}.txt", b"x" * 200000) for i in range(300)])
        worker = threading.Thread(target=lambda: _quietly(site.import_package, package))
        worker.start()
        time.sleep(0.3)
        os.kill(site.srv.proc.pid, signal.SIGKILL)
        site.srv.proc.wait()
        worker.join()
        site.db.close()
        site.srv = start_server(site.srv.data_dir)
        site.db = sqlite3.connect(site.srv.data_dir / "tabulon.db", isolation_level=None)
        assert not placed.exists() and kept.exists()
        assert not list(site.templates_dir.glob(".tbn_import_*"))
        assert sorted(p.name for p in data.glob("*.tmp.*")) == ["notes.tmp.txt"]
        rows = site.db.execute("SELECT file_path FROM report_templates").fetchall()
        referenced = {os.path.basename(p) for (p,) in rows}
        assert all(os.path.exists(p) for (p,) in rows)
        assert {p.name for p in site.templates_dir.iterdir()} <= referenced
        assert site.db.execute("PRAGMA integrity_check").fetchone() == ("ok",)
    finally:
        site.stop()


def _quietly(call, *args):
    try:
        call(*args)
    except Exception:  # the server dies under the request
        pass
