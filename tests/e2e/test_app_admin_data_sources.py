"""The app's administration of data sources: the list without passwords, the test of a stored
data source and the test run of a dataset's SQL, on SQLite and on live MariaDB and PostgreSQL."""
import os
import sqlite3

import pytest

from report_setup import account, info

MARIADB_PORT = os.environ.get("TBN_TEST_MARIADB_PORT")
PG_PORT = os.environ.get("TBN_TEST_PG_PORT")
needs_mariadb = pytest.mark.skipif(not MARIADB_PORT, reason="TBN_TEST_MARIADB_PORT is not set")
needs_pg = pytest.mark.skipif(not PG_PORT, reason="TBN_TEST_PG_PORT is not set")
ITEM_KEYS = ["id", "name", "db_type", "host", "port", "service_name", "database_name",
             "username", "description", "is_active"]
NO_SOURCE = {"detail": "Data source not found"}


@pytest.fixture(scope="module")
def users(srv, db):
    return {"admin": account(srv, db, "admin"), "op": account(srv, db, "op", "operator")}


def create_source(srv, admin, **body):
    r = srv.post("/api/datasources", headers=admin["headers"], json=body)
    assert r.status_code == 200, r.text
    return r.json()["data"]["id"]


def create_dataset(srv, admin, source_id, sql, name):
    r = srv.post("/api/datasets", headers=admin["headers"],
                 json={"datasource_id": source_id, "name": name, "query_sql": sql})
    assert r.status_code == 200, r.text
    return r.json()["data"]["id"]


@pytest.fixture(scope="module")
def sqlite_source(srv, users, tmp_path_factory):
    path = tmp_path_factory.mktemp("numbers") / "numbers.db"
    connection = sqlite3.connect(path)
    connection.execute("CREATE TABLE n (i INTEGER, name TEXT)")
    connection.executemany("INSERT INTO n VALUES (?, ?)", [(i, f"r{i}") for i in range(25)])
    connection.commit()
    connection.close()
    return create_source(srv, users["admin"], name="numbers", db_type="sqlite",
                         file_path=str(path))


def test_the_list_never_shows_a_password_and_survives_null_columns(srv, db, users):
    r = srv.get("/api/admin/data_sources", headers=users["admin"]["headers"])
    assert r.status_code == 200
    seeded = {item["id"] for item in r.json()}  # the demo data source of a fresh server
    create_source(srv, users["admin"], name="sales", db_type="mysql", host="db.local", port=3306,
                  user="reader", password="secret-pw", database="sales")
    db.execute("INSERT INTO datasource_configs(name, db_type, host, port, user, database, "
               "file_path, description) VALUES ('holes', 'postgres', NULL, NULL, NULL, NULL, "
               "NULL, NULL)")
    listed = srv.get("/api/admin/data_sources", headers=users["admin"]["headers"]).json()
    assert all(list(item) == ITEM_KEYS for item in listed)
    assert [item["id"] for item in listed] == sorted(item["id"] for item in listed)
    sales, holes = [item for item in listed if item["id"] not in seeded]
    assert {k: sales[k] for k in ITEM_KEYS[1:]} == {
        "name": "sales", "db_type": "mysql", "host": "db.local", "port": 3306,
        "service_name": "sales", "database_name": "sales", "username": "reader",
        "description": "", "is_active": 1}
    assert {k: holes[k] for k in ("host", "port", "database_name", "username")} == \
        {"host": "", "port": 0, "database_name": "", "username": ""}
    assert "secret-pw" not in r.text + srv.get("/api/admin/data_sources",
                                                headers=users["admin"]["headers"]).text


def test_only_a_superuser_administers(srv, users, sqlite_source):
    for method, path in [("GET", "/api/admin/data_sources"),
                         ("POST", f"/api/admin/data_sources/{sqlite_source}/test"),
                         ("POST", "/api/admin/datasets/1/test_sql")]:
        r = srv.post(path, headers=users["op"]["headers"], json={}) if method == "POST" else \
            srv.get(path, headers=users["op"]["headers"])
        assert info(r) == (403, {"detail": "Insufficient permissions"})


def test_connection_tests_of_stored_sources(srv, db, users, sqlite_source):
    headers = users["admin"]["headers"]
    test = lambda sid: srv.post(f"/api/admin/data_sources/{sid}/test", headers=headers)
    assert info(test(sqlite_source)) == (200, {"success": True, "message": "Connection successful"})
    assert info(test(999999)) == (404, NO_SOURCE)
    for kind in ("oracle", "duckdb"):
        sid = create_source(srv, users["admin"], name=kind, db_type=kind, host="h", port=1)
        assert info(test(sid)) == \
            (200, {"success": False, "message": "Unsupported database type: " + kind})
    db.execute("INSERT INTO datasource_configs(name, db_type, file_path) VALUES ('self', 'sqlite', ?)",
               (str(srv.data_dir / "tabulon.db"),))
    own = db.execute("SELECT id FROM datasource_configs WHERE name='self'").fetchone()[0]
    assert test(own).status_code == 400


@pytest.mark.parametrize("value,expected", [
    ("", None), (3, "3"), (2.0, "2.0"), (0.5, "0.5"), (True, "True"), (None, "None"),
    ("it's", "it's"), ([1, "a"], '[1,"a"]'), ("{%b%}", "{%b%}"),
])
def test_sql_test_writes_values_as_literals(srv, users, sqlite_source, value, expected):
    dataset = create_dataset(srv, users["admin"], sqlite_source,
                             "SELECT {%a%} AS v, '{%b%}' AS w", f"lit{abs(hash(str(value)))}")
    r = srv.post(f"/api/admin/datasets/{dataset}/test_sql", headers=users["admin"]["headers"],
                 json={"params": {"a": value}})
    # b has no value, so its placeholder stays as written.
    assert info(r) == (200, {"success": True, "columns": ["v", "w"], "total": 1,
                             "data": [{"v": expected, "w": "{%b%}"}]})


def test_sql_test_answers_ten_rows_and_the_total(srv, users, sqlite_source):
    dataset = create_dataset(srv, users["admin"], sqlite_source,
                             "SELECT i, name AS i FROM n WHERE i >= {%low%} ORDER BY i", "rows")
    r = srv.post(f"/api/admin/datasets/{dataset}/test_sql", headers=users["admin"]["headers"],
                 json={"params": {"low": 0}})
    body = r.json()
    assert r.status_code == 200 and list(body) == ["success", "columns", "total", "data"]
    assert body["total"] == 25 and len(body["data"]) == 10
    # Two columns of one name: one member at the first place, holding the later cell.
    assert body["columns"] == ["i", "i"] and body["data"][0] == {"i": "r0"}
    r = srv.post(f"/api/admin/datasets/{dataset}/test_sql", headers=users["admin"]["headers"],
                 json={"params": {"low": 100}})
    assert r.json()["total"] == 0 and r.json()["data"] == []


def test_sql_test_defaults_apply_only_without_body_values(srv, db, users, sqlite_source):
    dataset = create_dataset(srv, users["admin"], sqlite_source,
                             "SELECT {%a%} AS a, {%c%} AS c", "defaults")
    db.executemany("INSERT INTO dataset_params(dataset_id, param_key, display_name, default_value)"
                   " VALUES (?, ?, ?, ?)", [(dataset, "a", "A", "x"), (dataset, "c", "C", "y")])
    url = f"/api/admin/datasets/{dataset}/test_sql"
    for body in ({}, {"params": {}}, {"params": [1]}, [1]):
        r = srv.post(url, headers=users["admin"]["headers"], json=body)
        assert r.json()["data"] == [{"a": "x", "c": "y"}]
    # One value from the body and no default at all: {%c%} stays and is no valid SQL.
    r = srv.post(url, headers=users["admin"]["headers"], json={"params": {"a": "z"}})
    assert (r.status_code, r.json()) == (400, {"detail": 'unrecognized token: "{"'})


def test_sql_test_refusals(srv, db, users, sqlite_source):
    headers = users["admin"]["headers"]
    url = "/api/admin/datasets/{}/test_sql"
    assert info(srv.post(url.format(999999), headers=headers, json={})) == \
        (404, {"detail": "Dataset not found"})
    broken = create_dataset(srv, users["admin"], sqlite_source, "SELEC nothing", "broken")
    r = srv.post(url.format(broken), headers=headers, json={})
    assert r.status_code == 400 and "syntax error" in r.json()["detail"]
    db.execute("INSERT INTO datasets(datasource_id, name, query_sql) VALUES (999999, 'orphan', "
               "'SELECT 1')")
    orphan = db.execute("SELECT id FROM datasets WHERE name='orphan'").fetchone()[0]
    assert info(srv.post(url.format(orphan), headers=headers, json={})) == (400, NO_SOURCE)
    oracle = create_source(srv, users["admin"], name="ora", db_type="oracle", host="h", port=1)
    on_oracle = create_dataset(srv, users["admin"], oracle, "SELECT 1 FROM dual", "ora_set")
    assert info(srv.post(url.format(on_oracle), headers=headers, json={})) == \
        (400, {"detail": "Unsupported database type: oracle"})
    db.execute("INSERT INTO datasource_configs(name, db_type, file_path) VALUES ('me', 'sqlite', ?)",
               (str(srv.data_dir / "tabulon.db"),))
    me = db.execute("SELECT id FROM datasource_configs WHERE name='me'").fetchone()[0]
    db.execute("INSERT INTO datasets(datasource_id, name, query_sql) VALUES (?, 'peek', "
               "'SELECT password_hash FROM users')", (me,))
    peek = db.execute("SELECT id FROM datasets WHERE name='peek'").fetchone()[0]
    r = srv.post(url.format(peek), headers=headers, json={})
    assert r.status_code == 400 and "password_hash" not in r.text


INJECTION = "\\' OR 1=1 -- "


def live_source(srv, admin, kind, port):
    return create_source(srv, admin, name=f"live {kind}", db_type=kind, host="127.0.0.1",
                         port=int(port), user="tbn_test", password="tbn_test_pw",
                         database="tbn_test")


@pytest.mark.parametrize("kind,port", [
    pytest.param("mariadb", MARIADB_PORT, marks=needs_mariadb),
    pytest.param("postgres", PG_PORT, marks=needs_pg),
])
def test_live_databases_test_and_cannot_be_broken_out_of(srv, users, kind, port):
    headers = users["admin"]["headers"]
    source = live_source(srv, users["admin"], kind, port)
    r = srv.post(f"/api/admin/data_sources/{source}/test", headers=headers)
    assert info(r) == (200, {"success": True, "message": "Connection successful"})
    dataset = create_dataset(srv, users["admin"], source,
                             "SELECT COUNT(*) AS n FROM (SELECT 'x' AS name) t WHERE name = {%a%}",
                             f"inject {kind}")
    r = srv.post(f"/api/admin/datasets/{dataset}/test_sql", headers=headers,
                 json={"params": {"a": INJECTION}})
    assert r.status_code == 200, r.text
    assert r.json()["data"] == [{"n": 0}]
    r = srv.post(f"/api/admin/datasets/{dataset}/test_sql", headers=headers,
                 json={"params": {"a": "x"}})
    assert r.json()["data"] == [{"n": 1}]


@needs_mariadb
def test_a_refused_connection_is_reported_as_a_failed_test(srv, users):
    source = create_source(srv, users["admin"], name="wrong pw", db_type="mariadb",
                           host="127.0.0.1", port=int(MARIADB_PORT), user="tbn_test",
                           password="not-the-password", database="tbn_test")
    r = srv.post(f"/api/admin/data_sources/{source}/test", headers=users["admin"]["headers"])
    assert info(r) == (200, {"success": False, "message": "Connection failed"})
