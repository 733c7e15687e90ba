"""Values reach every output as the database holds them. An unsigned 64-bit integer, or a decimal
integer too long for 64 bits, keeps its digits (as text where a float could not hold them);
integers beyond 2^53 that fit in 64 bits travel exactly as before; bytes show as hex text in
PostgreSQL's own form (\\x0102ff). Checked per database kind in the data preview, the alias
preview, an Excel cell (read with openpyxl) and a CSV output."""
import io
import sqlite3

import openpyxl
import pytest

from report_setup import account, run_and_download, upload, vfill_workbook
from test_datasources import (mariadb_source, needs_mariadb, needs_pg, pg_source, run_mariadb,
                              run_pg)

UNSIGNED_MAX = "18446744073709551615"
BEYOND_2_53 = 9007199254740993
TEXT = 'Zoë "Q", l\'été'
QUOTED = TEXT.replace("'", "''")
ONES = "1" * 64

# column -> (in the preview's JSON, in an Excel cell, in a text output and the alias preview)
SHARED = {
    "raw": ("\\x0102ff", "\\x0102ff", "\\x0102ff"),
    "empty_raw": ("\\x", "\\x", "\\x"),
    "txt": (TEXT, TEXT, TEXT),
    "missing": (None, None, ""),
}
KINDS = {
    # SQLite holds no unsigned 64-bit integer: its widest exact integers are signed.
    "sqlite": {"big": (BEYOND_2_53, str(BEYOND_2_53), str(BEYOND_2_53)), **SHARED},
    "mariadb": {"big": (UNSIGNED_MAX, UNSIGNED_MAX, UNSIGNED_MAX),
                "wide": (UNSIGNED_MAX, UNSIGNED_MAX, UNSIGNED_MAX),
                "bits": (UNSIGNED_MAX, UNSIGNED_MAX, UNSIGNED_MAX),
                "vbin": ("\\x00ff", "\\x00ff", "\\x00ff"), **SHARED},
    # Booleans keep their type: true in JSON, TRUE in Excel, True in text.
    "postgresql": {"big": (UNSIGNED_MAX, UNSIGNED_MAX, UNSIGNED_MAX),
                   "int8": (BEYOND_2_53, str(BEYOND_2_53), str(BEYOND_2_53)),
                   "flag": (True, True, "True"), **SHARED},
}


def make_sqlite(path):
    connection = sqlite3.connect(path)
    connection.execute("CREATE TABLE exact_values (big INTEGER, raw BLOB, empty_raw BLOB, "
                       "txt TEXT, missing TEXT)")
    connection.execute("INSERT INTO exact_values VALUES (?, ?, ?, ?, NULL)",
                       (BEYOND_2_53, bytes([1, 2, 255]), b"", TEXT))
    connection.commit()
    connection.close()


def make_mariadb():
    run_mariadb(
        "CREATE OR REPLACE TABLE exact_values (big BIGINT UNSIGNED, wide DECIMAL(30,0), "
        "bits BIT(64), vbin VARBINARY(8), raw BLOB, empty_raw BLOB, txt VARCHAR(40), "
        "missing VARCHAR(5)) CHARACTER SET utf8mb4; "
        f"INSERT INTO exact_values VALUES ({UNSIGNED_MAX}, {UNSIGNED_MAX}, "
        f"b'{ONES}', x'00ff', x'0102ff', x'', '{QUOTED}', NULL)")


def make_pg():
    run_pg("DROP TABLE IF EXISTS exact_values; "
           "CREATE TABLE exact_values (big numeric(20), int8 bigint, flag boolean, raw bytea, "
           "empty_raw bytea, txt text, missing text); "
           f"INSERT INTO exact_values VALUES ({UNSIGNED_MAX}, {BEYOND_2_53}, true, "
           f"'\\x0102ff', '', '{QUOTED}', NULL)")


@pytest.fixture(scope="module")
def admin(srv, db):
    return account(srv, db, "admin")


def dataset_of(srv, admin, kind, tmp_path_factory):
    """The dataset `<kind>_values` over a data source of that kind holding the one row."""
    if kind == "sqlite":
        path = tmp_path_factory.mktemp("values") / "values.db"
        make_sqlite(path)
        fields = {"db_type": "sqlite", "file_path": str(path)}
    elif kind == "mariadb":
        make_mariadb()
        fields = mariadb_source()
    else:
        make_pg()
        fields = pg_source()
    r = srv.post("/api/datasources", headers=admin["headers"], json={"name": kind, **fields})
    assert r.status_code == 200, r.text
    columns = ", ".join(KINDS[kind])
    r = srv.post("/api/datasets", headers=admin["headers"], json={
        "datasource_id": r.json()["data"]["id"], "name": f"{kind}_values",
        "query_sql": f"SELECT {columns} FROM exact_values"})
    assert r.status_code == 200, r.text
    return r.json()["data"]["id"]


@pytest.mark.parametrize("kind", [
    "sqlite",
    pytest.param("mariadb", marks=needs_mariadb),
    pytest.param("postgresql", marks=needs_pg),
])
def test_values_keep_their_digits_and_bytes_on_every_road(srv, admin, tmp_path_factory, kind):
    expected = KINDS[kind]
    names = list(expected)
    dataset_id = dataset_of(srv, admin, kind, tmp_path_factory)
    name = f"{kind}_values"

    r = srv.post(f"/api/datasets/{dataset_id}/preview", headers=admin["headers"],
                 json={"params": {}})
    assert r.status_code == 200, r.text
    assert r.json()["data"]["rows"] == [{c: expected[c][0] for c in names}]

    r = srv.post("/api/aliases/preview", headers=admin["headers"],
                 json={"marker_text": "{% " + name + " %}", "params": {}})
    assert r.status_code == 200, r.text
    assert r.json()["data"]["rows"] == [{c: expected[c][2] for c in names}]

    r = upload(srv, admin["headers"], f"{kind} sheet", f"{kind}.xlsx",
               vfill_workbook(name))
    assert r.status_code == 200, r.text
    data = run_and_download(srv, admin["headers"], r.json()["data"]["id"], {})
    sheet = openpyxl.load_workbook(io.BytesIO(data)).active
    assert [c.value for c in sheet[1]][:len(names)] == [expected[c][1] for c in names]

    csv = ",".join(names) + "\n" + ",".join(
        "{%= " + name + '.value("' + c + '") %}' for c in names) + "\n"
    r = upload(srv, admin["headers"], f"{kind} csv", f"{kind}.csv", csv.encode())
    assert r.status_code == 200, r.text
    data = run_and_download(srv, admin["headers"], r.json()["data"]["id"], {})
    assert data.decode() == ",".join(names) + "\n" + ",".join(expected[c][2] for c in names) + "\n"
