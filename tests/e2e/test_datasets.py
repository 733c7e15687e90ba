"""Dataset records, parameters, resolved SQL and data previews of "/api/datasets" against SQLite
and, when their ports are given, the live MariaDB and PostgreSQL test servers."""
import io
import itertools
import json
import sqlite3
import threading
import time

import openpyxl
import pytest

from test_datasources import (CONFIG_DB_REFUSED, INSUFFICIENT, create_source, detail,
                              make_sqlite_file, mariadb_source, needs_mariadb, needs_pg, pg_source,
                              run_mariadb, run_pg, site_fixture)

NOT_FOUND = "Dataset not found"
RECORD_KEYS = ["id", "datasource_id", "name", "query_sql", "return_type", "params_json",
               "description", "owner_id", "created_at", "updated_at"]
INJECTION = "\\' OR 1=1 -- "


site = site_fixture("datasets")


@pytest.fixture(scope="module")
def source_file(tmp_path_factory):
    return make_sqlite_file(tmp_path_factory.mktemp("dataset-source") / "source.db", rows=250)


@pytest.fixture(scope="module")
def source(site, source_file):
    return create_source(site.alice, name="alice-sqlite", file_path=source_file)


DATASET_NUMBERS = itertools.count(1)


def create_dataset(client, source, **fields):
    """A dataset of its own name unless `name` is given: a user's names are unique."""
    body = {"datasource_id": source["id"], "name": f"ds{next(DATASET_NUMBERS)}",
            "query_sql": "SELECT * FROM items", **fields}
    r = client.post("/api/datasets", json=body)
    assert r.status_code == 200, r.text
    return r.json()["data"]


def preview(client, dataset, **body):
    return client.post(f"/api/datasets/{dataset['id']}/preview", json=body)


def set_setting(site, key, value):
    site.db.execute("INSERT INTO settings(key,value) VALUES (?,?) ON CONFLICT(key) DO UPDATE SET "
                    "value=excluded.value", (key, value))


# ---- records ------------------------------------------------------------------------------------

def test_every_route_needs_a_token(site):
    for method, path in [("get", ""), ("post", ""), ("get", "/1"), ("put", "/1"), ("delete", "/1"),
                         ("get", "/1/params"), ("post", "/1/preview"), ("post", "/1/preview_sql")]:
        r = getattr(site.srv, method)("/api/datasets" + path, json={})
        assert r.status_code == 401 and detail(r) == "No authentication token provided"


def test_create_and_read(site, source):
    record = create_dataset(site.alice, source, params_json=[1], description=5)
    assert list(record) == RECORD_KEYS
    assert record["return_type"] == "multi_row" and record["params_json"] == "[]"
    assert record["description"] == "" and record["owner_id"] == site.alice.id
    assert len(record["created_at"]) == 19 and record["created_at"][10] == "T"
    assert site.alice.get(f"/api/datasets/{record['id']}").json()["data"] == record
    typed = create_dataset(site.alice, source, return_type="single_row", params_json='[{"a":1}]')
    assert (typed["return_type"], typed["params_json"]) == ("single_row", '[{"a":1}]')


def test_create_refusals(site, source):
    bobs = create_source(site.bob, name="bob-src")
    for client, body, status, text in [
        (site.alice, {"datasource_id": str(source["id"])}, 400, "Data source not found"),
        (site.alice, {"datasource_id": 999999}, 400, "Data source not found"),
        (site.alice, {"datasource_id": bobs["id"]}, 400, "Data source not found"),
        (site.victor, {"datasource_id": source["id"]}, 403, INSUFFICIENT),
    ]:
        r = client.post("/api/datasets", json={"name": "x", "query_sql": "SELECT 1", **body})
        assert (r.status_code, detail(r)) == (status, text), body


def test_list_and_read_by_owner(site, source):
    mine = create_dataset(site.alice, source, name="mine")
    bobs_source = create_source(site.bob, name="bob-src")
    theirs = create_dataset(site.bob, bobs_source, name="theirs")
    site.db.execute("INSERT INTO datasets(datasource_id,name,query_sql,owner_id) "
                    "VALUES (?,'shared','SELECT 1',0)", (source["id"],))
    shared = site.db.execute("SELECT max(id) FROM datasets").fetchone()[0]

    def ids(client):
        rows = client.get("/api/datasets").json()["data"]
        assert [row["id"] for row in rows] == sorted(row["id"] for row in rows)
        return {row["id"] for row in rows}

    assert mine["id"] in ids(site.alice) and theirs["id"] not in ids(site.alice)
    assert {mine["id"], theirs["id"], shared} <= ids(site.admin)
    assert ids(site.victor) == {shared}
    for client, ds_id, status in [(site.bob, mine["id"], 404), (site.admin, mine["id"], 200),
                                  (site.victor, shared, 200), (site.alice, 999999, 404)]:
        r = client.get(f"/api/datasets/{ds_id}")
        assert r.status_code == status
        if status == 404:
            assert detail(r) == NOT_FOUND
    for path in ["/api/datasets/1.5", "/api/datasets/x/params"]:
        r = site.alice.get(path)
        assert r.status_code == 404 and r.content == b"", path


def test_update(site, source):
    record = create_dataset(site.alice, source)
    path = f"/api/datasets/{record['id']}"
    for body in [{}, {"owner_id": 1, "id": 5}]:
        assert site.alice.put(path, json=body).json()["data"] == record
    r = site.alice.put(path, json={"name": "renamed", "params_json": [1], "description": None})
    changed = r.json()["data"]
    assert (changed["name"], changed["params_json"], changed["description"]) == \
        ("renamed", "[1]", None)
    assert changed["updated_at"] == record["updated_at"]
    r = site.alice.put(path, json={"query_sql": None})
    assert r.status_code == 500
    for body in [{"datasource_id": 999999}, {"datasource_id": str(source["id"])},
                 {"datasource_id": None}]:
        r = site.alice.put(path, json=body)
        assert r.status_code == 400 and detail(r) == "Data source not found", body
    for client, status, text in [(site.bob, 404, NOT_FOUND), (site.victor, 403, INSUFFICIENT)]:
        r = client.put(path, json={"name": "taken"})
        assert (r.status_code, detail(r)) == (status, text)
    assert site.alice.get(path).json()["data"]["name"] == "renamed"


def test_delete(site, source):
    record = create_dataset(site.alice, source)
    path = f"/api/datasets/{record['id']}"
    for client, status, text in [(site.bob, 404, NOT_FOUND), (site.victor, 403, INSUFFICIENT)]:
        r = client.delete(path)
        assert (r.status_code, detail(r)) == (status, text)
    site.db.execute("INSERT INTO report_templates(name,file_name,file_path,dataset_ids) "
                    "VALUES ('t','t.xlsx','t.xlsx',?)", (json.dumps([record["id"]]),))
    r = site.alice.delete(path)
    assert r.status_code == 400
    assert detail(r) == "This dataset is referenced by 1 reports and cannot be deleted"
    site.db.execute("DELETE FROM report_templates")
    r = site.alice.delete(path)
    assert r.status_code == 200 and r.json() == {"message": "Deleted successfully"}
    assert site.alice.get(path).status_code == 404
    assert site.alice.delete(path).status_code == 404


def test_a_template_whose_markers_read_the_dataset_blocks_the_delete(site, source):
    """The browser's delete counts what the app's does: a template that reads the dataset by its
    name in a marker keeps it, though its `dataset_ids` list nothing."""
    record = create_dataset(site.alice, source, name="marked_sales")
    workbook = openpyxl.Workbook()
    workbook.active["A1"] = "{% marked_sales vfill %}"
    data = io.BytesIO()
    workbook.save(data)
    r = site.alice.post("/api/templates/upload", files={"file": ("marked.xlsx", data.getvalue())},
                        data={"name": "Marked"})
    assert r.status_code == 200, r.text
    path = f"/api/datasets/{record['id']}"
    r = site.alice.delete(path)
    assert r.status_code == 400
    assert detail(r) == "This dataset is referenced by 1 reports and cannot be deleted"
    site.db.execute("DELETE FROM report_templates WHERE name='Marked'")
    assert site.alice.delete(path).status_code == 200


# ---- parameters and resolved SQL ----------------------------------------------------------------

PARAM_SQL = ("SELECT * FROM items WHERE name = ${region} AND id > |year:int| "
             "AND kind = '{%= kind %}' AND x = ${region}")


def test_params_with_cached_defaults(site, source):
    record = create_dataset(site.alice, source, query_sql=PARAM_SQL)
    cache = site.srv.data_dir / "uploads" / "data" / "param_cache.json"
    r = site.alice.get(f"/api/datasets/{record['id']}/params")
    assert r.status_code == 200
    assert [p["default"] for p in r.json()["data"]] == ["", "", ""]
    cache.parent.mkdir(parents=True, exist_ok=True)
    cache.write_text(json.dumps({
        str(record["id"]): {"region": "wrong key"},
        f"ds_{record['id']}": {"region": "East", "year": 2024}}))
    items = site.alice.get(f"/api/datasets/{record['id']}/params").json()["data"]
    assert [list(item) for item in items] == [["name", "type", "options", "default"]] * 3
    assert [(i["name"], i["type"], i["default"]) for i in items] == \
        [("region", "string", "East"), ("kind", "string", ""), ("year", "int", "")]
    plain = create_dataset(site.alice, source, query_sql="SELECT 1")
    assert site.alice.get(f"/api/datasets/{plain['id']}/params").json() == {"data": []}


def test_resolved_sql(site, source):
    record = create_dataset(site.alice, source, query_sql=PARAM_SQL)
    path = f"/api/datasets/{record['id']}/preview_sql"
    r = site.alice.post(path, json={"params": {"region": "O'Neil", "year": 2024, "kind": "k"}})
    assert r.status_code == 200
    assert r.json() == {"data": {"sql": "SELECT * FROM items WHERE name = 'O''Neil' AND id > 2024 "
                                        "AND kind = 'k' AND x = 'O''Neil'"}}
    for body in [{}, {"params": [1, 2]}]:
        assert "name = ''" in site.alice.post(path, json=body).json()["data"]["sql"]
    assert site.alice.post(path, data="not json").status_code == 400


def test_params_and_resolved_sql_need_the_owner(site, source):
    record = create_dataset(site.alice, source, query_sql=PARAM_SQL)
    for r in [site.bob.get(f"/api/datasets/{record['id']}/params"),
              site.bob.post(f"/api/datasets/{record['id']}/preview_sql", json={}),
              site.bob.post(f"/api/datasets/{record['id']}/preview", json={}),
              site.alice.get("/api/datasets/999999/params")]:
        assert r.status_code == 404 and detail(r) == NOT_FOUND
    assert site.admin.get(f"/api/datasets/{record['id']}/params").status_code == 200


def test_resolved_sql_without_its_data_source(site):
    site.db.execute("INSERT INTO datasets(datasource_id,name,query_sql,owner_id) "
                    "VALUES (888888,'orphan','SELECT ${a}',?)", (site.alice.id,))
    orphan = site.db.execute("SELECT max(id) FROM datasets").fetchone()[0]
    r = site.alice.post(f"/api/datasets/{orphan}/preview_sql", json={"params": {"a": "x"}})
    assert r.json() == {"data": {"sql": "SELECT 'x'"}}
    r = site.alice.post(f"/api/datasets/{orphan}/preview", json={})
    assert r.status_code == 400 and detail(r) == "Associated data source not found"


# ---- preview ------------------------------------------------------------------------------------

def test_preview_limits(site, source):
    record = create_dataset(site.alice, source, query_sql="SELECT id, name FROM items ORDER BY id")
    r = preview(site.alice, record)
    assert r.status_code == 200
    data = r.json()["data"]
    assert list(data) == ["columns", "rows", "total_rows", "return_type"]
    assert data["columns"] == ["id", "name"] and data["total_rows"] == 250
    assert len(data["rows"]) == 100 and data["rows"][0] == {"id": 1, "name": "item1"}
    assert data["return_type"] == "multi_row"
    for max_rows, count in [(0, 250), (-5, 250), ("20", 20), (7, 7), (20.5, 100), (True, 100),
                            ("abc", 100)]:
        r = preview(site.alice, record, max_rows=max_rows)
        assert len(r.json()["data"]["rows"]) == count, max_rows
    set_setting(site, "preview_max_rows", "0")
    try:
        assert len(preview(site.alice, record).json()["data"]["rows"]) == 250
    finally:
        set_setting(site, "preview_max_rows", "100")


def test_preview_values_and_shapes(site, source):
    record = create_dataset(site.alice, source, return_type="single_row", query_sql=(
        "SELECT id AS a, name AS b, id * 10 AS a FROM items WHERE name = ${name}"))
    r = preview(site.alice, record, params={"name": "item3"})
    assert r.status_code == 200
    data = r.json()["data"]
    assert data["columns"] == ["a", "b", "a"] and data["rows"] == [{"a": 30, "b": "item3"}]
    assert data["return_type"] == "single_row"
    r = preview(site.alice, record, params={"name": "x' OR '1'='1"})
    assert r.json()["data"]["total_rows"] == 0


def test_preview_errors(site, source):
    broken = create_dataset(site.alice, source, query_sql="SELECT * FROM missing_table")
    r = preview(site.alice, broken)
    assert r.status_code == 400
    assert detail(r).startswith("Query execution failed: ") and "missing_table" in detail(r)
    oracle = create_source(site.alice, db_type="oracle")
    r = preview(site.alice, create_dataset(site.alice, oracle))
    assert r.status_code == 400 and detail(r) == "Unsupported database type"
    assert site.alice.post(f"/api/datasets/{broken['id']}/preview", data="{").status_code == 400


def test_preview_of_null_host_and_the_configuration_database(site, source_file):
    plain = create_source(site.alice, file_path=source_file)
    site.db.execute("UPDATE datasource_configs SET host=NULL, port=NULL WHERE id=?", (plain["id"],))
    r = preview(site.alice, create_dataset(site.alice, plain, query_sql="SELECT 1 AS one"))
    assert r.status_code == 200 and r.json()["data"]["rows"] == [{"one": 1}]
    site.db.execute("UPDATE datasource_configs SET file_path=? WHERE id=?",
                    (str(site.srv.data_dir / "tabulon.db"), plain["id"]))
    r = preview(site.alice, create_dataset(site.alice, plain, query_sql="SELECT * FROM users"))
    assert r.status_code == 400 and detail(r) == CONFIG_DB_REFUSED


def test_preview_time_out_on_a_locked_file(site, source, source_file):
    record = create_dataset(site.alice, source, query_sql="SELECT count(*) AS n FROM items")
    holder = sqlite3.connect(source_file, isolation_level=None)
    holder.execute("BEGIN EXCLUSIVE")
    set_setting(site, "preview_timeout", "0")
    try:
        started = time.monotonic()
        r = preview(site.alice, record)
        waited = time.monotonic() - started
        assert r.status_code == 504
        assert detail(r) == ("Query timeout (exceeded 1 seconds). Increase the timeout or "
                             "optimize the SQL.")
        assert waited < 4
        # The server keeps serving while the abandoned query waits on the lock.
        assert site.alice.get("/api/datasets").status_code == 200
    finally:
        holder.execute("ROLLBACK")
        holder.close()
        set_setting(site, "preview_timeout", "120")
    assert preview(site.alice, record).json()["data"]["rows"] == [{"n": 250}]


def test_previews_run_side_by_side(site, source, source_file):
    record = create_dataset(site.alice, source, query_sql="SELECT count(*) AS n FROM items")
    # Two callers, as one runs at most two previews at once.
    bobs = create_dataset(site.bob, create_source(site.bob, name="bob-sqlite",
                                                  file_path=source_file),
                          query_sql="SELECT count(*) AS n FROM items")
    holder = sqlite3.connect(source_file, isolation_level=None)
    holder.execute("BEGIN EXCLUSIVE")
    set_setting(site, "preview_timeout", "1")
    answers = []
    try:
        threads = [threading.Thread(target=lambda c=client, d=dataset: answers.append(
            preview(c, d))) for client, dataset in [(site.alice, record), (site.bob, bobs)] * 2]
        started = time.monotonic()
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        assert time.monotonic() - started < 4
    finally:
        holder.execute("ROLLBACK")
        holder.close()
        set_setting(site, "preview_timeout", "120")
    assert [r.status_code for r in answers] == [504] * 4


@needs_mariadb
def test_mariadb_preview(site):
    run_mariadb("DROP TABLE IF EXISTS ds_preview; CREATE TABLE ds_preview(id INT, name VARCHAR(20), "
                "at DATETIME); INSERT INTO ds_preview VALUES (1,'a','2024-05-01 10:00:00'),"
                "(2,'b',NULL),(3,'c',NULL)")
    maria = create_source(site.alice, **mariadb_source())
    record = create_dataset(site.alice, maria, query_sql=(
        "SELECT id, name, at FROM ds_preview WHERE name <> ${name} ORDER BY id"))
    r = preview(site.alice, record, params={"name": "c"}, max_rows=1)
    assert r.status_code == 200, r.text
    data = r.json()["data"]
    assert data["total_rows"] == 2
    assert data["rows"] == [{"id": 1, "name": "a", "at": "2024-05-01T10:00:00"}]
    exact = create_dataset(site.alice, maria, query_sql="SELECT id FROM ds_preview WHERE name = ${name}")
    r = preview(site.alice, exact, params={"name": INJECTION})
    assert r.status_code == 200 and r.json()["data"]["total_rows"] == 0
    broken = create_dataset(site.alice, maria, query_sql="SELECT * FROM no_such_table")
    r = preview(site.alice, broken)
    assert r.status_code == 400 and detail(r).startswith("Query execution failed: ")


@needs_pg
def test_postgresql_preview_and_time_out(site):
    run_pg("DROP TABLE IF EXISTS ds_preview; CREATE TABLE ds_preview(id INT, name TEXT); "
           "INSERT INTO ds_preview VALUES (1,'a'),(2,'b')")
    pg = create_source(site.alice, **pg_source())
    record = create_dataset(site.alice, pg, query_sql="SELECT * FROM ds_preview WHERE name = ${n}")
    r = preview(site.alice, record, params={"n": "b"})
    assert r.status_code == 200, r.text
    assert r.json()["data"]["rows"] == [{"id": 2, "name": "b"}]
    r = preview(site.alice, record, params={"n": INJECTION})
    assert r.json()["data"]["total_rows"] == 0
    slow = create_dataset(site.alice, pg, query_sql="SELECT pg_sleep(5) AS slept")
    set_setting(site, "preview_timeout", "1")
    try:
        started = time.monotonic()
        r = preview(site.alice, slow)
        assert r.status_code == 504 and "exceeded 1 seconds" in detail(r)
        assert time.monotonic() - started < 4
        # The statement is cancelled on the server, not left to run.
        running = "1"
        for _ in range(40):
            running = run_pg("SELECT count(*) FROM pg_stat_activity WHERE state='active' AND "
                             "query LIKE 'SELECT pg_sleep(5)%'")
            if running == "0":
                break
            time.sleep(0.05)
        assert running == "0"
    finally:
        set_setting(site, "preview_timeout", "120")
