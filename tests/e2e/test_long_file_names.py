"""Uploaded file names too long for one file-system name (255 bytes): the stored file takes a
shortened name that keeps its extension and whole UTF-8 characters, on the browser's template
upload and replacement and on the app's report upload; runs of such templates name their output
within the bound too."""
from pathlib import Path

import pytest

from report_setup import CSV_TEXT, account, create_sales_source, make_sales_db, upload, xlsx_bytes

NAME_MAX = 255


@pytest.fixture(scope="module")
def olga(srv, db, tmp_path_factory):
    account(srv, db, "admin")
    user = account(srv, db, "olga", "operator")
    sales_db = tmp_path_factory.mktemp("sales") / "sales.db"
    make_sales_db(sales_db)
    create_sales_source(srv, user["headers"], sales_db)
    return user


# Stems of 253 bytes and more (ASCII, two- and three-byte characters, a cut that would fall
# inside a character), beside short ones that must keep their whole name.
STEMS = [
    pytest.param("a" * 253, id="ascii-253"),
    pytest.param("b" * 300, id="ascii-300"),
    pytest.param("é" * 127, id="two-byte-254"),
    pytest.param("报" * 100, id="three-byte-300"),
    pytest.param("x" + "报" * 90, id="three-byte-odd-cut"),
    pytest.param("c" * 1000, id="ascii-1000"),
    pytest.param("short", id="short"),
]


def stored_path(db, template_id):
    return Path(db.execute("SELECT file_path FROM report_templates WHERE id=?",
                           (template_id,)).fetchone()[0])


def check_stored_name(path, extension):
    raw = path.name.encode()
    assert len(raw) <= NAME_MAX, len(raw)
    raw.decode("utf-8", errors="strict")
    assert path.name.endswith(extension) and path.is_file()


def check_run(srv, user, template_id, extension):
    r = srv.post("/api/reports/run", headers=user["headers"],
                 json={"template_id": template_id, "param_values": {"year": "2024"}})
    assert r.status_code == 200, r.text
    name = r.json()["data"]["file_name"]
    assert len(name.encode()) <= NAME_MAX and name.endswith(extension)
    assert srv.get(r.json()["data"]["download_url"], headers=user["headers"]).status_code == 200


@pytest.mark.parametrize("stem", STEMS)
def test_browser_upload_and_replace_of_a_long_name(srv, db, olga, stem):
    file_name = stem + ".csv"
    r = upload(srv, olga["headers"], "n" * 40, file_name, CSV_TEXT.encode())
    assert r.status_code == 200, r.text
    record = r.json()["data"]
    assert record["file_name"] == file_name
    check_stored_name(stored_path(db, record["id"]), ".csv")
    if stem == "short":
        assert stored_path(db, record["id"]).name == "n" * 40 + "_short.csv"
    check_run(srv, olga, record["id"], ".csv")

    r = srv.post(f"/api/templates/{record['id']}/replace", headers=olga["headers"],
                 files={"file": (stem + "2.csv", CSV_TEXT.encode())})
    assert r.status_code == 200, r.text
    check_stored_name(stored_path(db, record["id"]), ".csv")


@pytest.mark.parametrize("stem", STEMS)
def test_app_upload_of_a_long_name(srv, db, olga, stem):
    r = srv.post("/api/reports/upload", headers=olga["headers"],
                 files={"file": (stem + ".xlsx", xlsx_bytes())}, data={"name": "Long"})
    assert r.status_code == 200, r.text
    path = stored_path(db, r.json()["id"])
    check_stored_name(path, ".xlsx")
    if stem == "short":
        assert path.name.endswith("_short.xlsx") and len(path.name) == len("abcd_short.xlsx")
    check_run(srv, olga, r.json()["id"], ".xlsx")


def test_a_long_template_name_field_is_cut_too(srv, db, olga):
    r = upload(srv, olga["headers"], "名" * 200, "report.csv", CSV_TEXT.encode())
    assert r.status_code == 200, r.text
    check_stored_name(stored_path(db, r.json()["data"]["id"]), ".csv")
