"""Configuration packages between two servers that share a secret key: export, preview, import
with and without overwriting, a report run on the imported configuration, passwords that travel
enciphered, ownership of what is exported and imported, and the JSON document."""
import io
import json
import os
import zipfile

import openpyxl
import pytest

from report_setup import docx_bytes, make_sales_db, upload, xlsx_bytes
from transfer_setup import Site, alias_list, config_xml, dataset, make_package, sqlite_source

MARIADB_PORT = os.environ.get("TBN_TEST_MARIADB_PORT")
needs_mariadb = pytest.mark.skipif(not MARIADB_PORT, reason="TBN_TEST_MARIADB_PORT is not set")
KINDS = ["datasources", "datasets", "templates", "aliases"]


@pytest.fixture(scope="module")
def sites(tmp_path_factory):
    made = {name: Site(tmp_path_factory.mktemp("site_" + name)) for name in ("a", "b", "c")}
    yield made
    for site in made.values():
        site.stop()


@pytest.fixture(scope="module")
def source_site(sites, tmp_path_factory):
    """Server A with a Chinese-named data source, two datasets, two templates and aliases."""
    a = sites["a"]
    sales_db = tmp_path_factory.mktemp("sales") / "sales.db"
    make_sales_db(sales_db)
    r = a.srv.post("/api/datasources", headers=a.admin,
                   json={"name": "销售库", "db_type": "sqlite", "file_path": str(sales_db)})
    assert r.status_code == 200, r.text
    source_id = r.json()["data"]["id"]
    for name, sql in [("sales", "SELECT region, amount FROM sales WHERE yr = |year:year| "
                                "ORDER BY amount"),
                      ("top", "SELECT region FROM sales ORDER BY amount DESC LIMIT 1")]:
        r = a.srv.post("/api/datasets", headers=a.admin,
                       json={"datasource_id": source_id, "name": name, "query_sql": sql})
        assert r.status_code == 200, r.text
    for name, file_name, data in [("销售报表", "数据.xlsx", xlsx_bytes()),
                                  ("Letter", "Letter.docx", docx_bytes())]:
        r = upload(a.srv, a.admin, name, file_name, data)
        assert r.status_code == 200, r.text
    a.set_aliases({"区域": "sales.region", "amt": "sales.amount"})
    return a


def template_id(site, file_name):
    return site.db.execute("SELECT id FROM report_templates WHERE file_name=?",
                           (file_name,)).fetchone()[0]


def run_xlsx(site, file_name):
    r = site.srv.post("/api/reports/run", headers=site.admin,
                      json={"template_id": template_id(site, file_name),
                            "param_values": {"year": 2024}})
    assert r.status_code == 200, r.text
    data = site.srv.get(r.json()["data"]["download_url"], headers=site.admin)
    assert data.status_code == 200
    sheet = openpyxl.load_workbook(io.BytesIO(data.content)).active
    return [[cell.value for cell in row] for row in sheet.iter_rows()]


def test_the_package_holds_its_entries_in_the_fixed_form(source_site):
    r = source_site.srv.post("/api/tbn/export", headers=source_site.admin, json={})
    assert r.status_code == 200
    assert r.headers["Content-Type"] == "application/octet-stream"
    assert r.headers["Content-Disposition"] == "attachment; filename=config.tbn"
    archive = zipfile.ZipFile(io.BytesIO(r.content))
    infos = archive.infolist()
    assert [i.filename for i in infos] == ["config.xml", "marker_aliases.json",
                                           "templates/数据.xlsx", "templates/Letter.docx"]
    for info in infos:
        assert info.compress_type == zipfile.ZIP_DEFLATED and info.date_time == (1980, 1, 1, 0, 0, 0)
        assert bool(info.flag_bits & 0x800) == (not info.filename.isascii())
    text = archive.read("config.xml").decode()
    assert text.startswith("<?xml version='1.0' encoding='utf-8'?>\n<TabulonConfig><DataSource>")
    assert "<Name>销售库</Name><DBType>sqlite</DBType><Host /><Port>0</Port>" in text
    assert "<OwnerName>销售库</OwnerName>" in text and text.endswith("</TabulonConfig>")
    assert json.loads(archive.read("marker_aliases.json")) == [
        {"alias": "区域", "target": "sales.region"}, {"alias": "amt", "target": "sales.amount"}]
    stored = source_site.db.execute(
        "SELECT file_path FROM report_templates WHERE file_name='数据.xlsx'").fetchone()[0]
    assert archive.read("templates/数据.xlsx") == open(stored, "rb").read()


def test_a_package_moves_the_configuration_and_its_report_runs_the_same(source_site, sites):
    b = sites["b"]
    package = source_site.export()
    preview = b.preview(package)
    assert preview.status_code == 200, preview.text
    assert preview.json() == {"data": {
        "summary": {"datasources": 1, "datasets": 2, "templates": 2, "aliases": 2},
        "conflicts": {kind: [] for kind in KINDS}}}

    r = b.import_package(package, "false")
    assert r.status_code == 200, r.text
    assert r.json() == {"message": "Import successful", "stats": {
        "datasources": 1, "datasets": 2, "templates": 2, "aliases": 2, "skipped": 0}}
    admin_id = b.db.execute("SELECT id FROM users WHERE username='admin'").fetchone()[0]
    assert b.db.execute("SELECT name, owner_id FROM datasource_configs").fetchall() == [
        ("销售库", admin_id)]
    assert b.db.execute("SELECT name, file_name FROM report_templates ORDER BY id").fetchall() == [
        ("数据", "数据.xlsx"), ("Letter", "Letter.docx")]
    assert json.loads(b.alias_store.read_text()) == {"区域": "sales.region", "amt": "sales.amount"}
    assert run_xlsx(b, "数据.xlsx") == run_xlsx(source_site, "数据.xlsx")
    assert [p.name for p in b.templates_dir.iterdir()] and not [
        p for p in b.templates_dir.iterdir() if p.name.startswith(".tbn_import_")]


def imported_once(source_site, b):
    """Site B after the package's first import, which the test before makes when run in order."""
    if not b.db.execute("SELECT 1 FROM datasource_configs").fetchone():
        assert b.import_package(source_site.export(), "false").status_code == 200
    return b


def test_without_overwrite_every_known_item_is_skipped_and_nothing_changes(source_site, sites):
    b = imported_once(source_site, sites["b"])
    package = source_site.export()
    preview = b.preview(package).json()["data"]
    assert preview["conflicts"] == {"datasources": ["销售库"], "datasets": ["sales", "top"],
                                    "templates": ["数据.xlsx", "Letter.docx"],
                                    "aliases": ["区域", "amt"]}
    b.db.execute("UPDATE datasets SET query_sql='SELECT 1' WHERE name='top'")
    before = b.snapshot()
    for flag in (None, "false", "True", "0"):
        r = b.import_package(package, flag)
        assert r.json()["stats"] == {"datasources": 0, "datasets": 0, "templates": 0,
                                     "aliases": 0, "skipped": 7}, flag
        assert b.snapshot() == before


def test_with_overwrite_known_items_take_the_package_values(source_site, sites):
    b = imported_once(source_site, sites["b"])
    b.db.execute("UPDATE datasets SET query_sql='SELECT 2' WHERE name='top'")
    (b.templates_dir / "数据.xlsx").write_bytes(b"changed")
    b.set_aliases({"区域": "other", "mine": "kept"})
    rows_before = b.db.execute("SELECT id FROM report_templates ORDER BY id").fetchall()
    for flag in ("true", "1"):
        r = b.import_package(source_site.export(), flag)
        assert r.json()["stats"] == {"datasources": 1, "datasets": 2, "templates": 2,
                                     "aliases": 2, "skipped": 0}
    assert b.db.execute("SELECT query_sql FROM datasets WHERE name='top'").fetchone()[0] == \
        "SELECT region FROM sales ORDER BY amount DESC LIMIT 1"
    assert (b.templates_dir / "数据.xlsx").read_bytes() == zipfile.ZipFile(
        io.BytesIO(source_site.export())).read("templates/数据.xlsx")
    assert b.db.execute("SELECT id FROM report_templates ORDER BY id").fetchall() == rows_before
    assert b.db.execute("SELECT markers_json FROM report_templates WHERE file_name='数据.xlsx'"
                        ).fetchone()[0] != "[]"
    assert json.loads(b.alias_store.read_text()) == {"区域": "sales.region", "mine": "kept",
                                                     "amt": "sales.amount"}
    assert run_xlsx(b, "数据.xlsx") == run_xlsx(source_site, "数据.xlsx")


def test_the_preview_counts_what_the_import_does(sites, tmp_path):
    c = sites["c"]
    sales = tmp_path / "s.db"
    make_sales_db(sales)
    # Two data-source records of one name are two rows; a dataset finds its own by the package
    # id, and one whose id names neither cannot be told apart. Of the datasets of one name only
    # the first is written: the others are left out and named, with their data source.
    package = make_package([
        ("config.xml", config_xml(
            [[("ID", "1")] + sqlite_source("twice", str(sales), host="first"),
             [("ID", "2")] + sqlite_source("twice", str(sales), host="second")],
            [dataset("bound", "twice", source_id="1"),
             dataset("orphan", "nobody", source_id="999"),
             dataset("bound", "twice", sql="SELECT 'which' AS w"),
             dataset("bound", "twice", sql="SELECT 2 AS two", source_id="2")])),
        ("marker_aliases.json", alias_list([("x", "1"), ("x", "2"), ("y", 3)])),
        ("templates/t.txt", b"{% bound %}"), ("templates/sub/u.txt", b"nested"),
        ("templates/t.txt", b"later wins")])
    before = c.snapshot()
    preview = c.preview(package).json()["data"]
    assert c.snapshot() == before
    # The package's data-source ids tell the two "bound" of "twice" apart.
    left_out = [{"name": "orphan", "datasource": "nobody", "datasource_id": 999},
                {"name": "bound", "datasource": "twice"},
                {"name": "bound", "datasource": "twice", "datasource_id": 2}]
    assert preview == {
        "summary": {"datasources": 2, "datasets": 4, "templates": 1, "aliases": 2},
        "conflicts": {"datasources": [], "datasets": [], "templates": [], "aliases": []},
        "left_out_datasets": left_out}
    answer = c.import_package(package).json()
    assert answer["stats"] == {"datasources": 2, "datasets": 1, "templates": 1, "aliases": 2,
                               "skipped": 3}
    assert answer["left_out_datasets"] == left_out
    assert c.db.execute(
        "SELECT d.name, d.query_sql, s.host FROM datasets d "
        "JOIN datasource_configs s ON s.id = d.datasource_id ORDER BY d.id").fetchall() == [
        ("bound", "SELECT 1 AS one", "first")]
    assert (c.templates_dir / "t.txt").read_bytes() == b"later wins"
    assert json.loads(c.alias_store.read_text()) == {"x": "2", "y": ""}
    # Again: each record meets the row it made, once.
    before = c.snapshot()
    assert c.preview(package).json()["data"]["conflicts"] == {
        "datasources": ["twice", "twice"], "datasets": ["bound"], "templates": ["t.txt"],
        "aliases": ["x", "y"]}
    stats = c.import_package(package).json()["stats"]
    assert stats == {"datasources": 0, "datasets": 0, "templates": 0, "aliases": 0, "skipped": 9}
    assert c.snapshot() == before


def test_exports_and_imports_keep_to_the_rows_the_user_may_use(sites, tmp_path):
    c = sites["c"]
    olga, otto = c.user("olga", "operator"), c.user("otto", "operator")
    sales = tmp_path / "s.db"
    make_sales_db(sales)
    r = c.srv.post("/api/datasources", headers=olga["headers"],
                   json={"name": "olga src", "db_type": "sqlite", "file_path": str(sales)})
    assert r.status_code == 200
    olga_row = c.db.execute("SELECT * FROM datasource_configs WHERE name='olga src'").fetchall()

    otto_package = zipfile.ZipFile(io.BytesIO(c.export(otto["headers"])))
    assert "olga src" not in otto_package.read("config.xml").decode()
    assert "olga src" in zipfile.ZipFile(io.BytesIO(c.export())).read("config.xml").decode()

    package = make_package([("config.xml", config_xml([sqlite_source("olga src", str(sales))]))])
    assert c.preview(package, otto["headers"]).json()["data"]["conflicts"]["datasources"] == []
    r = c.import_package(package, "true", otto["headers"])
    assert r.json()["stats"]["datasources"] == 1
    assert c.db.execute("SELECT * FROM datasource_configs WHERE name='olga src' AND owner_id=?",
                        (olga["id"],)).fetchall() == olga_row
    assert c.db.execute("SELECT count(*) FROM datasource_configs WHERE name='olga src' AND "
                        "owner_id=?", (otto["id"],)).fetchone()[0] == 1


def test_a_json_document_moves_sources_datasets_and_aliases(source_site, sites, tmp_path):
    r = source_site.srv.get("/api/config/export", headers=source_site.admin)
    assert r.status_code == 200
    assert r.headers["Content-Type"] == "application/json"
    assert r.headers["Content-Disposition"] == "attachment; filename=config_export.json"
    assert r.text.startswith('{\n  "version": "1.0",\n  "exported_at": "') and "销售库" in r.text
    document = r.json()
    assert list(document) == ["version", "exported_at", "datasources", "datasets", "aliases"]
    assert list(document["datasources"][0]) == ["name", "db_type", "host", "port", "user",
                                                "password", "database", "file_path",
                                                "description"]
    assert [d["datasource_name"] for d in document["datasets"]] == ["销售库", "销售库"]

    fresh = Site(tmp_path / "fresh")
    try:
        r = fresh.srv.post("/api/config/import", headers=fresh.admin,
                           files={"file": ("Config.JSON", r.content)})
        assert r.status_code == 200, r.text
        assert r.json() == {"message": "Import successful",
                            "stats": {"datasources": 1, "datasets": 2, "aliases": 2}}
        again = fresh.srv.get("/api/config/export", headers=fresh.admin).json()
        assert again["datasources"] == document["datasources"]
        assert again["datasets"] == document["datasets"]
        assert again["aliases"] == document["aliases"]

        odd = {"datasources": [{"name": "p", "db_type": "mysql", "host": "h", "port": 3306.0}],
               "datasets": [{"datasource_name": "p", "name": "q", "query_sql": "SELECT 1"}]}
        r = fresh.srv.post("/api/config/import", headers=fresh.admin,
                           files={"file": ("c.json", json.dumps(odd))})
        assert r.status_code == 200, r.text
        assert fresh.db.execute("SELECT port FROM datasource_configs WHERE name='p'"
                                ).fetchone() == (3306,)
        assert fresh.db.execute("SELECT return_type FROM datasets WHERE name='q'"
                                ).fetchone() == ("multi_row",)

        before = fresh.snapshot()
        for body, status, text in [
                ({"datasources": [{"db_type": "sqlite"}]}, 400,
                 "Every data source and dataset needs a name"),
                ({"datasets": [{"name": ""}]}, 400, "Every data source and dataset needs a name"),
                ({"datasources": [{"name": "z"}], "aliases": [{"alias": "a", "target": "b"}]},
                 400, None),
                ({"datasets": [{"name": "lost", "datasource_name": "nowhere"}]}, 400,
                 'Data source not found: "nowhere" (dataset "lost")')]:
            r = fresh.srv.post("/api/config/import", headers=fresh.admin,
                               files={"file": ("c.json", json.dumps(body))})
            assert r.status_code == status, body
            if text:
                assert r.json() == {"detail": text}
            assert fresh.snapshot() == before, body
        for name, data, text in [("c.txt", b"{}", "Only .json files are supported"),
                                 ("c.json", b"  ", "Invalid JSON file")]:
            r = fresh.srv.post("/api/config/import", headers=fresh.admin,
                               files={"file": (name, data)})
            assert r.status_code == 400 and r.json() == {"detail": text}
    finally:
        fresh.stop()


@needs_mariadb
def test_a_password_travels_enciphered_and_still_connects(sites, tmp_path):
    a, b = sites["a"], sites["b"]
    live = {"db_type": "mariadb", "host": "127.0.0.1", "port": int(MARIADB_PORT),
            "user": "tbn_test", "password": "tbn_test_pw", "database": "tbn_test"}
    r = a.srv.post("/api/datasources", headers=a.admin, json={"name": "live", **live})
    assert r.status_code == 200
    package = a.export(body={"datasource_ids": [r.json()["data"]["id"]], "dataset_ids": [],
                             "template_ids": [], "alias_keys": []})
    text = zipfile.ZipFile(io.BytesIO(package)).read("config.xml").decode()
    assert "tbn_test_pw" not in text and "<Password>gAAAAA" in text
    assert b.import_package(package).json()["stats"]["datasources"] == 1
    live_id = b.db.execute("SELECT id FROM datasource_configs WHERE name='live'").fetchone()[0]
    assert b.srv.post(f"/api/datasources/{live_id}/test", headers=b.admin).json() == \
        {"success": True}

    b.db.execute("UPDATE datasource_configs SET host='127.0.0.9' WHERE id=?", (live_id,))
    assert b.import_package(package, "true").json()["stats"]["datasources"] == 1
    assert b.srv.post(f"/api/datasources/{live_id}/test", headers=b.admin).json() == \
        {"success": True}

    moved = make_package([("config.xml", config_xml([[
        ("Name", "live"), ("DBType", "mariadb"), ("Host", "10.255.0.1"),
        ("Port", MARIADB_PORT), ("User", "tbn_test"), ("Password", ""),
        ("Database", "tbn_test"), ("FilePath", ""), ("Description", "")]]))])
    assert b.import_package(moved, "true").json()["stats"]["datasources"] == 1
    assert b.db.execute("SELECT host, password FROM datasource_configs WHERE id=?",
                        (live_id,)).fetchone() == ("10.255.0.1", "")
