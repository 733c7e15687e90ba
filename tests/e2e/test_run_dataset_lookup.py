"""A run whose dataset lookup fails on the configuration database fails, its run-log row and the
server's log holding the database's message; it never leaves the marker as written and reports
success."""
import sqlite3

import pytest

from conftest import start_server
from report_setup import account, create_sales_source, make_sales_db, upload

FAULTS = {
    # The lookup's statement no longer prepares.
    "a column renamed": ("ALTER TABLE datasets RENAME COLUMN query_sql TO query_text",
                         "no such column"),
    # The row is there but does not read as a dataset.
    "a query stored as bytes": ("UPDATE datasets SET query_sql=CAST(query_sql AS BLOB)",
                                "does not hold the kind read"),
}


@pytest.fixture
def broken_server(tmp_path):
    s = start_server(tmp_path / "server")
    yield s
    s.stop()


@pytest.mark.parametrize("fault", FAULTS)
def test_a_dataset_lookup_that_fails_fails_the_run(broken_server, tmp_path, fault):
    srv = broken_server
    db = sqlite3.connect(srv.data_dir / "tabulon.db", isolation_level=None)
    admin = account(srv, db, "admin")
    make_sales_db(tmp_path / "sales.db")
    create_sales_source(srv, admin["headers"], tmp_path / "sales.db")
    r = upload(srv, admin["headers"], "Top", "top.csv", "region\n{% top %}\n".encode())
    assert r.status_code == 200, r.text
    template_id = r.json()["data"]["id"]

    def run():
        return srv.post("/api/reports/run", headers=admin["headers"],
                        json={"template_id": template_id, "param_values": {}})

    r = run()
    assert r.status_code == 200, r.text
    out = srv.get(r.json()["data"]["download_url"], headers=admin["headers"])
    assert out.content.decode().splitlines() == ["region", "east"]

    statement, reason = FAULTS[fault]
    db.execute(statement)
    r = run()
    # The server's own fault: the answer keeps the detail to the run log and the server's log.
    assert r.status_code == 500, r.text
    status, message = db.execute("SELECT status, error_message FROM report_run_logs "
                                 "ORDER BY id DESC LIMIT 1").fetchone()
    assert status == "failed"
    assert message.startswith("Database error: ") and reason in message, message
    assert message in srv.stdout_text() + srv.stderr_text()
    db.close()
