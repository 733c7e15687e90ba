"""Round trips of the configuration: what a server exports its own import takes back without a
duplicate row, shared rows met by name, rows that read oddly, passwords stored in the clear, and
a data directory that moved."""
import io
import json
import os
import shutil
import sqlite3
import subprocess
import sys
import zipfile
from pathlib import Path

import pytest

from conftest import TEST_SECRET_KEY, start_server
from report_setup import account, make_sales_db, upload, xlsx_bytes
from transfer_setup import Site

FERNET = Path(__file__).with_name("fernet_check.py")


def deciphered(token):
    done = subprocess.run([sys.executable, str(FERNET), "decrypt"], capture_output=True,
                          env={**os.environ, "FERNET_SECRET": TEST_SECRET_KEY,
                               "FERNET_TEXT": token})
    return done.stdout.decode() if done.returncode == 0 else None


def json_export(site, headers):
    r = site.srv.get("/api/config/export", headers=headers)
    assert r.status_code == 200, r.text
    return r.content


def json_import(site, headers, data):
    return site.srv.post("/api/config/import", headers=headers,
                         files={"file": ("config_export.json", data)})


def counts(site):
    return tuple(site.db.execute(f"SELECT count(*) FROM {t}").fetchone()[0]
                 for t in ("datasource_configs", "datasets"))


def shared(site):
    return [site.db.execute(f"SELECT * FROM {t} WHERE owner_id=0 ORDER BY id").fetchall()
            for t in ("datasource_configs", "datasets")]


@pytest.fixture(scope="module")
def site(tmp_path_factory):
    s = Site(tmp_path_factory.mktemp("round_trip"))
    yield s
    s.stop()


def test_shared_rows_are_matched_and_left_unchanged_and_a_missing_source_is_named(
        site, tmp_path):
    olga = site.user("olga", "operator")
    sales = tmp_path / "s.db"
    make_sales_db(sales)
    for name in ("shared src", "olga src"):
        r = site.srv.post("/api/datasources", headers=site.admin if name == "shared src"
                          else olga["headers"],
                          json={"name": name, "db_type": "sqlite", "file_path": str(sales)})
        assert r.status_code == 200, r.text
    shared_id = site.db.execute("SELECT id FROM datasource_configs WHERE name='shared src'"
                                ).fetchone()[0]
    site.db.execute("UPDATE datasource_configs SET owner_id=0 WHERE id=?", (shared_id,))
    r = site.srv.post("/api/datasets", headers=site.admin,
                      json={"datasource_id": shared_id, "name": "shared set",
                            "query_sql": "SELECT 1 AS one"})
    assert r.status_code == 200, r.text
    site.db.execute("UPDATE datasets SET owner_id=0 WHERE name='shared set'")
    r = site.srv.post("/api/datasets", headers=olga["headers"],
                      json={"datasource_id": shared_id, "name": "olga set",
                            "query_sql": "SELECT 2 AS two"})
    assert r.status_code == 200, r.text

    document = json.loads(json_export(site, olga["headers"]))
    assert [s["name"] for s in document["datasources"]] == ["shared src", "olga src"]
    assert [(d["name"], d["datasource_name"]) for d in document["datasets"]] == [
        ("shared set", "shared src"), ("olga set", "shared src")]
    shared_rows = shared(site)
    before = counts(site)
    # Changed in the document, so that an overwrite of the shared rows would show.
    document["datasources"][0]["description"] = "changed"
    document["datasets"][0]["query_sql"] = "SELECT 3 AS three"
    r = json_import(site, olga["headers"], json.dumps(document))
    assert r.status_code == 200, r.text
    assert r.json() == {"message": "Import successful",
                        "stats": {"datasources": 1, "datasets": 1, "aliases": 0}}
    assert counts(site) == before
    assert shared(site) == shared_rows

    # A dataset may name a shared data source that the document does not carry.
    r = json_import(site, olga["headers"], json.dumps(
        {"datasets": [{"datasource_name": "shared src", "name": "new set",
                       "query_sql": "SELECT 4"}]}))
    assert r.status_code == 200, r.text
    assert site.db.execute("SELECT datasource_id, owner_id FROM datasets WHERE name='new set'"
                           ).fetchone() == (shared_id, olga["id"])

    snapshot = site.snapshot()
    for body, text in [
            ({"datasets": [{"name": "lost", "datasource_name": "nowhere"}]},
             'Data source not found: "nowhere" (dataset "lost")'),
            ({"datasources": [{"name": "fine", "db_type": "sqlite", "file_path": str(sales)}],
              "datasets": [{"name": "lost", "datasource_name": None}]},
             'Dataset "lost" names no data source')]:
        r = json_import(site, olga["headers"], json.dumps(body))
        assert (r.status_code, r.json()) == (400, {"detail": text})
        assert site.snapshot() == snapshot


def test_unnamed_rows_are_named_on_export_and_come_back_to_themselves(site, tmp_path):
    sales = tmp_path / "u.db"
    make_sales_db(sales)
    r = site.srv.post("/api/datasources", headers=site.admin,
                      json={"name": "tmp", "db_type": "sqlite", "file_path": str(sales)})
    source = r.json()["data"]["id"]
    r = site.srv.post("/api/datasets", headers=site.admin,
                      json={"datasource_id": source, "name": "tmp set", "query_sql": "SELECT 1"})
    dataset = r.json()["data"]["id"]
    site.db.execute("UPDATE datasource_configs SET name='' WHERE id=?", (source,))
    site.db.execute("UPDATE datasets SET name='' WHERE id=?", (dataset,))

    exported = json_export(site, site.admin)
    document = json.loads(exported)
    source_name, set_name = f"Unnamed data source {source}", f"Unnamed dataset {dataset}"
    assert source_name in [s["name"] for s in document["datasources"]]
    assert {"name": set_name, "datasource_name": source_name}.items() <= \
        next(d for d in document["datasets"] if d["name"] == set_name).items()

    before = counts(site)
    r = json_import(site, site.admin, exported)
    assert r.status_code == 200, r.text
    assert counts(site) == before
    # The import named the rows it met, so the next export writes the same document.
    assert site.db.execute("SELECT name FROM datasource_configs WHERE id=?",
                           (source,)).fetchone() == (source_name,)
    assert json.loads(json_export(site, site.admin))["datasources"] == document["datasources"]

    fresh = Site(tmp_path / "fresh")
    try:
        r = json_import(fresh, fresh.admin, exported)
        assert r.status_code == 200, r.text
        assert fresh.db.execute("SELECT count(*) FROM datasets WHERE name=?",
                                (set_name,)).fetchone() == (1,)
    finally:
        fresh.stop()


def test_odd_rows_are_listed_and_exported_as_they_read(site, tmp_path):
    sales = tmp_path / "o.db"
    make_sales_db(sales)
    ids = []
    for name in ("odd port", "null host"):
        r = site.srv.post("/api/datasources", headers=site.admin,
                          json={"name": name, "db_type": "mysql", "host": "h", "port": 3306,
                                "user": "u", "database": "d"})
        assert r.status_code == 200, r.text
        ids.append(r.json()["data"]["id"])
    site.db.execute("UPDATE datasource_configs SET port=2.5 WHERE id=?", (ids[0],))
    site.db.execute("UPDATE datasource_configs SET host=NULL, description=NULL WHERE id=?",
                    (ids[1],))

    r = site.srv.get("/api/admin/data_sources", headers=site.admin)
    assert r.status_code == 200, r.text
    listed = {item["id"]: item for item in r.json()}
    assert listed[ids[0]]["port"] == 2.5 and listed[ids[1]]["host"] == ""

    document = json.loads(json_export(site, site.admin))
    by_name = {s["name"]: s for s in document["datasources"]}
    assert by_name["odd port"]["port"] == 0 and by_name["odd port"]["host"] == "h"
    assert by_name["null host"]["host"] == "" and by_name["null host"]["description"] == ""
    package = zipfile.ZipFile(io.BytesIO(site.export()))
    assert "<Name>null host</Name>" in package.read("config.xml").decode()


def test_a_password_stored_in_the_clear_leaves_only_enciphered(site):
    r = site.srv.post("/api/datasources", headers=site.admin,
                      json={"name": "clear pw", "db_type": "mysql", "host": "h", "port": 3306,
                            "user": "u", "database": "d", "password": "x"})
    assert r.status_code == 200, r.text
    site.db.execute("UPDATE datasource_configs SET password='plain-secret' WHERE name='clear pw'")

    exported = json_export(site, site.admin)
    assert b"plain-secret" not in exported
    token = next(s["password"] for s in json.loads(exported)["datasources"]
                 if s["name"] == "clear pw")
    assert deciphered(token) == "plain-secret"
    xml = zipfile.ZipFile(io.BytesIO(site.export())).read("config.xml").decode()
    assert "plain-secret" not in xml
    block = xml[xml.index("<Name>clear pw</Name>"):]
    token = block[block.index("<Password>") + 10:block.index("</Password>")]
    assert deciphered(token) == "plain-secret"
    # The stored row is left as it was.
    assert site.db.execute("SELECT password FROM datasource_configs WHERE name='clear pw'"
                           ).fetchone() == ("plain-secret",)


def test_templates_follow_a_moved_data_directory(tmp_path):
    old, new = tmp_path / "old", tmp_path / "new"
    s = start_server(old)
    db = sqlite3.connect(old / "tabulon.db", isolation_level=None)
    admin = account(s, db, "admin")
    r = upload(s, admin["headers"], "mine", "mine.xlsx", xlsx_bytes())
    assert r.status_code == 200, r.text
    db.close()
    s.stop()
    shutil.move(old, new)
    s = start_server(new)
    try:
        db = sqlite3.connect(new / "tabulon.db", isolation_level=None)
        paths = [Path(p) for (p,) in db.execute("SELECT file_path FROM report_templates")]
        assert len(paths) == 7 and all(p.parent == new / "uploads" / "templates" and p.is_file()
                                       for p in paths)
        template = db.execute("SELECT id FROM report_templates WHERE file_name="
                              "'02_Regional_Performance.xlsx'").fetchone()
        r = s.post("/api/reports/run", headers=admin["headers"],
                   json={"template_id": template[0],
                         "param_values": {"year": 2024, "department": "Sales"}})
        assert r.status_code == 200, r.text
        r = s.post("/api/tbn/export", headers=admin["headers"], json={})
        assert r.status_code == 200, r.text
        names = zipfile.ZipFile(io.BytesIO(r.content)).namelist()
        assert "templates/mine.xlsx" in names and len(names) == 9
        db.close()
    finally:
        s.stop()
