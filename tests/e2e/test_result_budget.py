"""The byte budget of a query result (the setting query_result_max_mb): rows copied out of a
data source past it fail the data preview, the alias preview, the app's dataset test, the
browser's run and the app's run with one message naming the dataset and the budget, kept in the
run log and the server log.
Each connector is stopped as its rows arrive, many small rows or one wide row alike; a result
within the budget is served as before."""
import sqlite3

import pytest

from report_setup import account, upload, vfill_workbook
from test_datasources import (MARIADB_PORT, PG_PORT, mariadb_source, needs_mariadb, needs_pg,
                              pg_source)

BUDGET = ("the result holds more than 1 MB, the most one query result may hold "
          "(setting query_result_max_mb)")
# Each over 1 MB held here: many rows of a few cells, or a single row.
DATASETS = {
    "sqlite": {
        "lite_rows": "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c "
                     "LIMIT 100000) SELECT x, hex(randomblob(40)) AS h FROM c",
        "lite_wide": "SELECT randomblob(300000) AS a, randomblob(300000) AS b, "
                     "randomblob(300000) AS c, randomblob(300000) AS d",
        "lite_few": "SELECT x, 'Zoë \"Q\"' AS t, NULL AS n FROM (SELECT 1 AS x UNION ALL SELECT 2)",
    },
    "mariadb": {
        "maria_rows": "SELECT seq, REPEAT('x', 100) AS t FROM seq_1_to_100000",
        "maria_wide": "SELECT REPEAT('x', 1500000) AS t",
        "maria_few": "SELECT seq, 'Zoë \"Q\"' AS t, NULL AS n FROM seq_1_to_2",
    },
    "postgresql": {
        "pg_rows": "SELECT g, repeat('x', 100) AS t FROM generate_series(1, 100000) g",
        "pg_wide": "SELECT repeat('x', 1500000) AS t",
        "pg_few": "SELECT g, 'Zoë \"Q\"' AS t, NULL AS n FROM generate_series(1, 2) g",
    },
}
KINDS = [pytest.param("sqlite"), pytest.param("mariadb", marks=needs_mariadb),
         pytest.param("postgresql", marks=needs_pg)]


def over_budget(dataset):
    return f"Query of dataset {dataset} failed: {BUDGET}"


@pytest.fixture(scope="module")
def admin(srv, db):
    user = account(srv, db, "admin")
    r = srv.put("/api/settings/query_result_max_mb", headers=user["headers"], json={"value": "1"})
    assert r.status_code == 200, r.text
    return user


@pytest.fixture(scope="module")
def datasets(srv, admin, tmp_path_factory):
    """Dataset name to id, over a data source of each kind that is at hand."""
    path = tmp_path_factory.mktemp("budget") / "empty.db"
    sqlite3.connect(path).close()
    sources = {"sqlite": {"db_type": "sqlite", "file_path": str(path)}}
    if MARIADB_PORT:
        sources["mariadb"] = mariadb_source()
    if PG_PORT:
        sources["postgresql"] = pg_source()
    ids = {}
    for kind, fields in sources.items():
        r = srv.post("/api/datasources", headers=admin["headers"], json={"name": kind, **fields})
        assert r.status_code == 200, r.text
        source_id = r.json()["data"]["id"]
        for name, sql in DATASETS[kind].items():
            r = srv.post("/api/datasets", headers=admin["headers"],
                         json={"datasource_id": source_id, "name": name, "query_sql": sql})
            assert r.status_code == 200, r.text
            ids[name] = r.json()["data"]["id"]
    return ids


def datasets_of(kind, *suffixes):
    return [name for name in DATASETS[kind] if name.endswith(suffixes)]


@pytest.mark.parametrize("kind", KINDS)
def test_a_preview_past_the_budget_fails_naming_the_dataset(srv, admin, datasets, kind):
    (within,) = datasets_of(kind, "_few")
    r = srv.post(f"/api/datasets/{datasets[within]}/preview", headers=admin["headers"],
                 json={"params": {}})
    assert r.status_code == 200, r.text
    assert [(row["t"], row["n"]) for row in r.json()["data"]["rows"]] == [('Zoë "Q"', None)] * 2

    for name in datasets_of(kind, "_rows", "_wide"):
        r = srv.post(f"/api/datasets/{datasets[name]}/preview", headers=admin["headers"],
                     json={"params": {}, "max_rows": 0})
        assert (r.status_code, r.json()) == (400, {"detail": over_budget(name)})
        assert f"data preview: {over_budget(name)}" in srv.stderr_text()

        r = srv.post("/api/aliases/preview", headers=admin["headers"],
                     json={"marker_text": "{% " + name + " %}", "params": {}})
        assert (r.status_code, r.json()) == (400, {"detail": over_budget(name)})
        r = srv.post("/api/aliases/preview", headers=admin["headers"],
                     json={"marker_text": "{%= " + name + ".t %}", "params": {}})
        assert (r.status_code, r.json()) == (400, {"detail": over_budget(name)})
        assert f"alias preview: {over_budget(name)}" in srv.stderr_text()

        r = srv.post(f"/api/admin/datasets/{datasets[name]}/test_sql", headers=admin["headers"],
                     json={})
        assert (r.status_code, r.json()) == (400, {"detail": over_budget(name)})
        assert f"dataset test: {over_budget(name)}" in srv.stderr_text()


def last_log(db):
    return db.execute("SELECT template_name, status, error_message FROM report_run_logs "
                      "ORDER BY id DESC LIMIT 1").fetchone()


@pytest.mark.parametrize("kind", KINDS)
def test_a_run_past_the_budget_fails_and_is_logged(srv, db, admin, datasets, kind):
    for name in datasets_of(kind, "_rows", "_wide"):
        r = upload(srv, admin["headers"], f"{name} sheet", f"{name}.xlsx", vfill_workbook(name))
        assert r.status_code == 200, r.text
        template = r.json()["data"]["id"]

        detail = "marker processing failed at Sheet!A1: " + over_budget(name)

        r = srv.post("/api/reports/run", headers=admin["headers"],
                     json={"template_id": template, "param_values": {}})
        assert (r.status_code, r.json()) == (400, {"detail": detail})
        assert last_log(db) == (f"{name} sheet", "failed", detail)

        r = srv.post(f"/api/reports/{template}/execute", headers=admin["headers"],
                     json={"params": {}})
        assert (r.status_code, r.json()) == (400, {"detail": detail})
        assert last_log(db) == (f"{name} sheet", "failed", detail)
        assert f"failed: {detail}" in srv.stderr_text()
