"""One configuration exported both ways, a package into one fresh server and the JSON document
into another: both imports leave the same data-source, dataset and alias rows (templates, which
the document does not carry, aside). A package's texts read trimmed, so none here starts or ends
with a blank."""
import json

import pytest

from report_setup import make_sales_db
from transfer_setup import Site

SOURCES = [
    {"name": "销售 \"主\" 库", "db_type": "sqlite", "description": "Ünïcode & <tags>"},
    {"name": "Blank fields", "db_type": "sqlite", "description": ""},
    {"name": "Remote", "db_type": "mysql", "host": "db.example.internal", "port": 3306,
     "user": "o'brien", "password": "pa\"ss wörd", "database": "shop",
     "description": "inner  spaced\nlines"},
]
DATASETS = [
    ("销售 \"主\" 库", {"name": "by_region", "return_type": "multi_row",
                       "query_sql": "SELECT region, '00:00:00' AS midnight FROM sales "
                                    "WHERE region <> 'Zürich' AND note IS NULL",
                       "description": "a < b & \"c\"",
                       "params_json": json.dumps([
                           {"name": "region", "type": "select", "options": "Nord,Süd",
                            "default": "Nord", "required": True, "multi": True},
                           {"name": "day", "type": "string", "options": "", "default": "",
                            "required": False, "multi": False}], ensure_ascii=False)}),
    ("销售 \"主\" 库", {"name": "total", "return_type": "single_value",
                       "query_sql": "SELECT SUM(revenue) FROM sales", "description": ""}),
    ("Remote", {"name": "orders", "query_sql": "SELECT 1", "description": "é"}),
    ("Blank fields", {"name": "ünit", "query_sql": "SELECT 2", "return_type": "single_value"}),
]
ALIASES = {"区域": "sales.region", "amt": "sales.amount", "q": "say \"hi\"", "blank": ""}


def source_rows(site):
    return site.db.execute(
        "SELECT name, db_type, host, port, user, password <> '', database, file_path, "
        "description, owner_id FROM datasource_configs ORDER BY name, id").fetchall()


def dataset_rows(site):
    """The parameter list as the JSON it holds: a package writes it compact, a document as given."""
    rows = site.db.execute(
        "SELECT s.name, d.name, d.query_sql, d.return_type, d.params_json, d.description, "
        "d.owner_id FROM datasets d JOIN datasource_configs s ON s.id = d.datasource_id "
        "ORDER BY s.name, d.name, d.id").fetchall()
    return [row[:4] + (json.loads(row[4]),) + row[5:] for row in rows]


def alias_rows(site):
    return json.loads(site.alias_store.read_text(encoding="utf-8"))


@pytest.fixture(scope="module")
def imported(tmp_path_factory):
    source = Site(tmp_path_factory.mktemp("formats_source"))
    sales = tmp_path_factory.mktemp("formats_data") / "sales.db"
    make_sales_db(sales)
    targets = {}
    try:
        ids = {}
        for fields in SOURCES:
            body = dict(fields, file_path=str(sales)) if fields["db_type"] == "sqlite" else fields
            r = source.srv.post("/api/datasources", headers=source.admin, json=body)
            assert r.status_code == 200, r.text
            ids[fields["name"]] = r.json()["data"]["id"]
        for owner, fields in DATASETS:
            r = source.srv.post("/api/datasets", headers=source.admin,
                                json=dict(fields, datasource_id=ids[owner]))
            assert r.status_code == 200, r.text
        source.set_aliases(ALIASES)
        package = source.export()
        document = source.srv.get("/api/config/export", headers=source.admin)
        assert document.status_code == 200, document.text
        expected = (source_rows(source), dataset_rows(source), alias_rows(source))
    finally:
        source.stop()
    for road in ("package", "json"):
        target = Site(tmp_path_factory.mktemp(f"formats_{road}"))
        targets[road] = target
        if road == "package":
            r = target.import_package(package)
        else:
            r = target.srv.post("/api/config/import", headers=target.admin,
                                files={"file": ("config_export.json", document.content)})
        assert r.status_code == 200, r.text
    yield targets, expected
    for target in targets.values():
        target.stop()


def test_both_formats_give_the_same_rows(imported):
    targets, _ = imported
    package, document = targets["package"], targets["json"]
    assert source_rows(package) == source_rows(document)
    assert dataset_rows(package) == dataset_rows(document)
    assert alias_rows(package) == alias_rows(document)


def test_the_rows_are_those_of_the_exporting_server(imported):
    targets, (sources, datasets, aliases) = imported
    for road, target in targets.items():
        assert source_rows(target) == sources, road
        assert dataset_rows(target) == datasets, road
        assert alias_rows(target) == aliases, road
