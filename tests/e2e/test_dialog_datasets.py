"""The run dialog of a template asks for what its run will check: the datasets are found as the
run finds them, a listed id as that very dataset, even where another dataset of the owner has
its name."""
import sqlite3

import pytest

from conftest import start_server
from report_setup import account, make_sales_db, upload


@pytest.fixture
def own_server(tmp_path):
    s = start_server(tmp_path / "server")
    yield s
    s.stop()


def test_the_dialog_asks_for_the_parameters_the_run_checks(own_server, tmp_path):
    srv = own_server
    db = sqlite3.connect(srv.data_dir / "tabulon.db", isolation_level=None)
    admin = account(srv, db, "admin")
    olga = account(srv, db, "olga", "operator")
    make_sales_db(tmp_path / "sales.db")
    r = srv.post("/api/datasources", headers=olga["headers"],
                 json={"name": "sales db", "db_type": "sqlite",
                       "file_path": str(tmp_path / "sales.db")})
    assert r.status_code == 200, r.text
    source = r.json()["data"]["id"]
    # Two datasets of one name and owner, as an older version could leave them: the template
    # lists the later one by id and names neither in its text.
    ids = []
    for sql in ("SELECT region FROM sales WHERE yr = |yr:year|",
                "SELECT region FROM sales WHERE region = |region|"):
        ids.append(db.execute(
            "INSERT INTO datasets(datasource_id,name,query_sql,owner_id) VALUES (?,?,?,?)",
            (source, "sales", sql, olga["id"])).lastrowid)
    r = upload(srv, olga["headers"], "Plain", "plain.txt", b"no markers here\n")
    assert r.status_code == 200, r.text
    template = r.json()["data"]["id"]
    db.execute("UPDATE report_templates SET dataset_ids=? WHERE id=?", (f"[{ids[1]}]", template))

    for headers in (olga["headers"], admin["headers"]):
        listed = srv.get(f"/api/templates/{template}/params", headers=headers)
        assert listed.status_code == 200, listed.text
        assert [p["name"] for p in listed.json()["data"]] == ["region"]
    # The run checks the listed dataset's parameters, not the other's year.
    r = srv.post("/api/reports/run", headers=olga["headers"],
                 json={"template_id": template, "param_values": {"yr": "24", "region": "north"}})
    assert r.status_code == 200, r.text
    db.close()
