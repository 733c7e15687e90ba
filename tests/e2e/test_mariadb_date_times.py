"""A MariaDB DATETIME or TIMESTAMP column reads as a date-time at every row, midnight included, as
on SQLite; a DATE column as a date. Seen in the data preview, an Excel cell, a text output and
a FILTER of the alias preview."""
import io
import sqlite3

import openpyxl
import pytest

from report_setup import account, create_source, run_and_download, upload
from test_datasources import mariadb_source, needs_mariadb, run_mariadb

pytestmark = needs_mariadb

ROWS = [(1, "2021-01-01 00:00:00", "2021-01-02 00:00:00", "2021-01-01"),
        (2, "2021-01-02 00:00:00", "2021-01-02 10:00:00", "2021-01-02"),
        (3, "2021-01-02 10:00:00", "2021-01-03 00:00:00", "2021-01-02")]
QUERY = "SELECT InvoiceId, InvoiceDate, PaidAt, DueDate FROM invoice_times ORDER BY InvoiceId"


@pytest.fixture(scope="module")
def admin(srv, db):
    return account(srv, db, "admin")


@pytest.fixture(scope="module")
def sources(srv, admin, tmp_path_factory):
    """The same rows in MariaDB (typed columns) and in SQLite (text), a dataset over each."""
    values = ", ".join(f"({i}, '{a}', '{b}', '{c}')" for i, a, b, c in ROWS)
    run_mariadb("CREATE OR REPLACE TABLE invoice_times (InvoiceId INT, InvoiceDate DATETIME, "
                f"PaidAt TIMESTAMP NULL, DueDate DATE); INSERT INTO invoice_times VALUES {values}")
    r = srv.post("/api/datasources", headers=admin["headers"],
                 json={"name": "Music store", **mariadb_source()})
    assert r.status_code == 200, r.text
    r = srv.post("/api/datasets", headers=admin["headers"],
                 json={"datasource_id": r.json()["data"]["id"], "name": "maria_invoices",
                       "query_sql": QUERY})
    assert r.status_code == 200, r.text
    path = tmp_path_factory.mktemp("invoices") / "invoices.db"
    connection = sqlite3.connect(path)
    connection.execute("CREATE TABLE invoice_times (InvoiceId INTEGER, InvoiceDate TEXT, "
                       "PaidAt TEXT, DueDate TEXT)")
    connection.executemany("INSERT INTO invoice_times VALUES (?,?,?,?)", ROWS)
    connection.commit()
    connection.close()
    create_source(srv, admin["headers"], "invoices db", path, {"lite_invoices": QUERY})
    listed = srv.get("/api/datasets", headers=admin["headers"]).json()["data"]
    return {d["name"]: d["id"] for d in listed}


def test_the_preview_shows_every_date_time_in_one_form(srv, admin, sources):
    r = srv.post(f"/api/datasets/{sources['maria_invoices']}/preview", headers=admin["headers"],
                 json={"params": {}})
    assert r.status_code == 200, r.text
    # Date-times travel in JSON in their ISO form, as from every connector that types them.
    expected = [{"InvoiceId": i, "InvoiceDate": a.replace(" ", "T"), "PaidAt": b.replace(" ", "T"),
                 "DueDate": c} for i, a, b, c in ROWS]
    assert r.json()["data"]["rows"] == expected


def template_id(srv, admin, name, file_name, data):
    r = upload(srv, admin["headers"], name, file_name, data)
    assert r.status_code == 200, r.text
    return r.json()["data"]["id"]


def test_excel_cells_of_a_datetime_column_keep_their_time_at_midnight(srv, admin, sources):
    book = openpyxl.Workbook()
    book.active["A1"] = "{% maria_invoices vfill %}"
    out = io.BytesIO()
    book.save(out)
    data = run_and_download(srv, admin["headers"],
                            template_id(srv, admin, "invoice sheet", "invoices.xlsx",
                                        out.getvalue()), {})
    sheet = openpyxl.load_workbook(io.BytesIO(data)).active
    cells = [tuple(c.value for c in row) for row in sheet.iter_rows(max_row=len(ROWS))]
    assert cells == ROWS


def test_a_text_output_writes_midnight_with_its_time(srv, admin, sources):
    text = ('{%= maria_invoices.value("InvoiceDate") %}|{%= maria_invoices.value("PaidAt") %}|'
            '{%= maria_invoices.value("DueDate") %}')
    data = run_and_download(srv, admin["headers"],
                            template_id(srv, admin, "invoice text", "invoices.txt", text.encode()),
                            {})
    assert data.decode() == "2021-01-01 00:00:00|2021-01-02 00:00:00|2021-01-01"


@pytest.mark.parametrize("condition,count", [
    ("InvoiceDate = '2021-01-02 00:00:00'", "1"),
    ("InvoiceDate = '2021-01-02'", "0"),
    ("PaidAt = '2021-01-02 00:00:00'", "1"),
    ("DueDate = '2021-01-02'", "2"),
])
def test_a_filter_on_a_midnight_date_time_counts_as_on_sqlite(srv, admin, sources, condition,
                                                              count):
    counts = []
    for dataset in ["maria_invoices", "lite_invoices"]:
        r = srv.post("/api/aliases/preview", headers=admin["headers"], json={
            "marker_text": f"{{% {dataset} FILTER({condition}) ROWCOUNT %}}", "params": {}})
        assert r.status_code == 200, r.text
        counts.append(r.json()["data"])
    assert counts == [{"type": "single", "value": count}] * 2
