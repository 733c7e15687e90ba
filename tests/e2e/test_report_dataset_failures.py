"""A dataset that fails to load during a run: the run fails with a message naming the dataset,
the run log keeps that message and the server log has it too; a dataset without rows is no
failure."""
import io

import openpyxl
import pytest

from report_setup import account, make_sales_db, upload


def workbook(marker):
    wb = openpyxl.Workbook()
    wb.active["A1"] = "Region"
    wb.active["A2"] = marker
    out = io.BytesIO()
    wb.save(out)
    return out.getvalue()


@pytest.fixture(scope="module")
def setup(srv, db, tmp_path_factory):
    admin = account(srv, db, "admin")
    sales_db = tmp_path_factory.mktemp("sales") / "sales.db"
    make_sales_db(sales_db)
    r = srv.post("/api/datasources", headers=admin["headers"],
                 json={"name": "sales db", "db_type": "sqlite", "file_path": str(sales_db)})
    assert r.status_code == 200, r.text
    source = r.json()["data"]["id"]
    r = srv.post("/api/datasources", headers=admin["headers"],
                 json={"name": "gone", "db_type": "sqlite",
                       "file_path": str(tmp_path_factory.mktemp("gone") / "none" / "x.db")})
    assert r.status_code == 200, r.text
    unreachable = r.json()["data"]["id"]
    datasets = {"broken": (source, "SELECT region FROM no_such_table"),
                "orphan": (source, "SELECT region FROM sales"),
                "unreachable": (unreachable, "SELECT region FROM sales"),
                "nothing": (source, "SELECT region FROM sales WHERE 0")}
    for name, (source_id, sql) in datasets.items():
        r = srv.post("/api/datasets", headers=admin["headers"],
                     json={"datasource_id": source_id, "name": name, "query_sql": sql})
        assert r.status_code == 200, r.text
    # A data source that went away under its dataset.
    db.execute("UPDATE datasets SET datasource_id=9999 WHERE name='orphan'")
    templates = {}
    for name in datasets:
        r = upload(srv, admin["headers"], name, name + ".xlsx",
                   workbook("{% " + name + " vfill %}"))
        assert r.status_code == 200, r.text
        templates[name] = r.json()["data"]["id"]
    return admin, templates


def last_log(db):
    return db.execute("SELECT template_name, status, error_message FROM report_run_logs "
                      "ORDER BY id DESC LIMIT 1").fetchone()


@pytest.mark.parametrize("name, reason", [
    ("broken", "Query of dataset broken failed: "),
    ("orphan", "Dataset orphan could not be loaded: its data source (id 9999) is missing"),
    ("unreachable", "Query of dataset unreachable failed: "),
])
def test_a_dataset_that_fails_to_load_fails_the_run_and_is_logged(srv, db, setup, name, reason):
    admin, templates = setup
    r = srv.post("/api/reports/run", headers=admin["headers"],
                 json={"template_id": templates[name], "param_values": {}})
    assert r.status_code == 400, r.text
    assert list(r.json()) == ["detail"]
    detail = r.json()["detail"]
    assert reason in detail, detail
    assert last_log(db) == (name, "failed", detail)
    server_log = srv.stdout_text() + srv.stderr_text()
    assert f"failed: {detail}" in server_log


def test_a_dataset_without_rows_is_no_failure(srv, db, setup):
    admin, templates = setup
    r = srv.post("/api/reports/run", headers=admin["headers"],
                 json={"template_id": templates["nothing"], "param_values": {}})
    assert r.status_code == 200, r.text
    assert last_log(db)[:2] == ("nothing", "success")
