"""What a finished report shows where there is nothing to show: a dataset without rows, a NULL
cell, a parameter left empty, left out or sent as null; a misspelt dataset name keeps its marker
and is named in the server log; and a package of the wrong kind under a template's name."""
import io
import re
import sqlite3

import docx
import openpyxl
import pytest

from report_setup import (account, assert_refused_on_upload, create_source, run_and_download,
                          upload)

MARKER = re.compile(r"\{%.*?%\}", re.S)
# A label of demo 06 that quotes the value-marker syntax itself.
QUOTED_SYNTAX = "2. Value Reference ({%= %})"
DEMO_WORKBOOKS = ["02_Regional_Performance.xlsx", "03_Product_Ranking.xlsx",
                  "04_Employee_Report.xlsx", "05_KPI_Dashboard.xlsx", "06_All_Features_Demo.xlsx",
                  "07_Department_Report.xlsx"]


@pytest.fixture(scope="module")
def admin(srv, db):
    return account(srv, db, "admin")


@pytest.fixture(scope="module")
def orders(srv, admin, tmp_path_factory):
    """A data source with an orders table and the datasets over it, one of each kind of answer."""
    path = tmp_path_factory.mktemp("orders") / "orders.db"
    connection = sqlite3.connect(path)
    connection.execute("CREATE TABLE orders (region TEXT, qty INTEGER, note TEXT)")
    connection.executemany("INSERT INTO orders VALUES (?,?,?)",
                           [("north", 5, None), ("south", 9, "late")])
    connection.commit()
    connection.close()
    return create_source(srv, admin["headers"], "orders db", path, {
        "orders_found": "SELECT region, qty FROM orders WHERE region = |region| AND qty >= |qty|",
        "orders_none": "SELECT region, qty FROM orders WHERE qty > 100",
        "orders_note": "SELECT note FROM orders WHERE region = 'north'",
    })


def run(srv, admin, template, params):
    return run_and_download(srv, admin["headers"], template, params)


def demo_template(db, file_name):
    return db.execute("SELECT id FROM report_templates WHERE file_name=?", (file_name,)).fetchone()[0]


def cell_texts(data):
    book = openpyxl.load_workbook(io.BytesIO(data))
    return {f"{ws.title}!{c.coordinate}": c.value for ws in book for row in ws.iter_rows()
            for c in row if isinstance(c.value, str)}


def markers_left(texts):
    return {ref: v for ref, v in texts.items() if MARKER.search(v) and v != QUOTED_SYNTAX}


def uploaded(srv, admin, file_name, data):
    r = upload(srv, admin["headers"], file_name, file_name, data)
    assert r.status_code == 200, r.text
    return r.json()["data"]["id"]


# ---- datasets without rows ------------------------------------------------------------------

@pytest.mark.parametrize("file_name", DEMO_WORKBOOKS)
def test_a_demo_workbook_for_a_year_without_data_shows_no_marker(srv, db, admin, file_name):
    texts = cell_texts(run(srv, admin, demo_template(db, file_name),
                           {"year": 2023, "department": "Nobody"}))
    assert markers_left(texts) == {}
    assert [ref for ref, v in texts.items() if "None" in v] == []


def test_the_all_features_demo_for_2023_gives_each_single_value_its_empty_text(srv, db, admin):
    book = openpyxl.load_workbook(io.BytesIO(
        run(srv, admin, demo_template(db, "06_All_Features_Demo.xlsx"), {"year": 2023})))
    ws = book.active
    # The words and EMPTY give their text; a marker without one leaves its cell empty.
    assert [ws[f"B{row}"].value for row in range(4, 8)] == [None, "-", 0, "No data"]
    assert ws["B13"].value is None and ws["B14"].value is None
    assert ws["A18"].value is None


TEXT_TEMPLATE = ("rows [{% orders_none %}] dash [{% orders_none dash %}] "
                 "zero [{% orders_none zero %}] empty [{% orders_none EMPTY(n/a) %}] "
                 "value [{%= orders_none.value(\"qty\") %}] lookup [{% orders_none VALUE(north) %}]"
                 "\nnull [{% orders_note %}] typo [{% orders_typo %}]\n")
TEXT_FILLED = ("rows [] dash [-] zero [0] empty [n/a] value [] lookup []"
               "\nnull [] typo [{% orders_typo %}]\n")


def test_a_text_template_over_an_empty_dataset_shows_its_empty_texts(srv, admin, orders):
    template = uploaded(srv, admin, "empty.txt", TEXT_TEMPLATE.encode())
    assert run(srv, admin, template, {}).decode() == TEXT_FILLED


def word_template():
    document = docx.Document()
    for line in TEXT_TEMPLATE.strip().split("\n"):
        document.add_paragraph(line)
    table = document.add_table(rows=1, cols=3)
    for cell, text in zip(table.rows[0].cells,
                          ["{% orders_none %}", "{%= orders_none.value(\"region\") %}",
                           "{% orders_note %}|{% orders_typo EMPTY(gone) %}"]):
        cell.text = text
    out = io.BytesIO()
    document.save(out)
    return out.getvalue()


def test_a_word_template_over_an_empty_dataset_shows_its_empty_texts(srv, admin, orders):
    template = uploaded(srv, admin, "empty.docx", word_template())
    document = docx.Document(io.BytesIO(run(srv, admin, template, {})))
    assert [p.text for p in document.paragraphs] == TEXT_FILLED.strip().split("\n")
    assert [c.text for c in document.tables[0].rows[0].cells] == ["", "", "|gone"]


def test_a_misspelt_dataset_keeps_its_marker_and_is_named_in_the_log(srv, admin, orders):
    book = openpyxl.Workbook()
    ws = book.active
    ws["A1"], ws["A2"] = "{% orders_none %}", "Count: {% orders_mistyped.ROWCOUNT %}"
    ws["A3"], ws["A4"] = "{% orders_mistyped dash %}", "{%= orders_mistyped.value(\"qty\") %}"
    out = io.BytesIO()
    book.save(out)
    template = uploaded(srv, admin, "typo.xlsx", out.getvalue())
    r = srv.post("/api/reports/run", headers=admin["headers"],
                 json={"template_id": template, "param_values": {}})
    assert r.status_code == 200, r.text
    # The answer names nothing of the typo: its keys are a run's own.
    assert sorted(r.json()["data"]) == ["columns", "content", "download_url", "file_name",
                                        "file_type", "formatting", "preview_url", "rows"]
    got = openpyxl.load_workbook(io.BytesIO(
        srv.get(r.json()["data"]["download_url"], headers=admin["headers"]).content)).active
    assert [got[f"A{row}"].value for row in range(1, 5)] == [
        None, "Count: {% orders_mistyped.ROWCOUNT %}", "-",
        "{%= orders_mistyped.value(\"qty\") %}"]
    warnings = [line for line in srv.stderr_text().splitlines() if "orders_mistyped" in line]
    assert len(warnings) == 1 and "warn" in warnings[0].lower(), warnings
    assert not [line for line in srv.stderr_text().splitlines() if '"orders_none"' in line]


# ---- missing values -------------------------------------------------------------------------

@pytest.mark.parametrize("params", [{"year": ""}, {}, {"year": None}])
def test_regional_performance_without_a_year_shows_no_none(srv, db, admin, params):
    texts = cell_texts(run(srv, admin, demo_template(db, "02_Regional_Performance.xlsx"), params))
    title = texts["Regional Performance!A1"]
    assert title.rstrip() == "Regional Performance Report - Total Revenue"
    assert [v for v in texts.values() if "None" in v or MARKER.search(v)] == []


PARAMS_TEXT = ("Orders in {%= region %} with qty >= {%= qty %}; ${region} |qty| "
               "[{% orders_found %}] ${undeclared}|undeclared|.\n")


@pytest.mark.parametrize("params,expected", [
    ({}, "Orders in  with qty >= ;   [] |undeclared|.\n"),
    ({"region": None, "qty": ""}, "Orders in  with qty >= ;   [] |undeclared|.\n"),
    ({"region": "south", "qty": 6}, "Orders in south with qty >= 6; south 6 [south] |undeclared|.\n"),
])
def test_a_text_template_shows_no_parameter_name_for_a_value_left_out(srv, admin, orders, params,
                                                                        expected):
    template = uploaded(srv, admin, "params.txt", PARAMS_TEXT.encode())
    assert run(srv, admin, template, params).decode() == expected


def test_a_typed_value_that_does_not_parse_is_still_refused(srv, admin, orders):
    r = srv.post("/api/datasets", headers=admin["headers"],
                 json={"datasource_id": orders, "name": "orders_typed",
                       "query_sql": "SELECT COUNT(*) AS n FROM orders WHERE qty >= |qty:integer|"})
    assert r.status_code == 200, r.text
    template = uploaded(srv, admin, "typed.txt", b"{% orders_typed %}")
    r = srv.post("/api/reports/run", headers=admin["headers"],
                 json={"template_id": template, "param_values": {"qty": "many"}})
    assert (r.status_code, r.json()) == (400, {
        "detail": "Parameter validation failed: Parameter qty: Must be an integer: many"})
    # Empty stays accepted, and a null is a value left empty.
    assert [run(srv, admin, template, {"qty": v}).decode() for v in (6, "", None)] == ["1", "0", "0"]


def test_a_null_value_is_cached_as_the_empty_text(srv, admin, orders):
    template = uploaded(srv, admin, "cached.txt", b"{% orders_found %}")
    run(srv, admin, template, {"region": None, "qty": 1})
    listed = srv.get(f"/api/templates/{template}/params", headers=admin["headers"]).json()["data"]
    assert {p["name"]: p["default"] for p in listed} == {"region": "", "qty": "1"}


# ---- packages of the wrong kind -------------------------------------------------------------

def a_document():
    document = docx.Document()
    document.add_paragraph("{% orders_none %}")
    out = io.BytesIO()
    document.save(out)
    return out.getvalue()


def a_workbook():
    book = openpyxl.Workbook()
    book.active["A1"] = "{% orders_none %}"
    out = io.BytesIO()
    book.save(out)
    return out.getvalue()


@pytest.mark.parametrize("file_name,data,detail", [
    ("document.xlsx", a_document(),
     "ZipError: not an .xlsx workbook (word/document.xml is no workbook part)"),
    ("workbook.docx", a_workbook(), "ZipError: no entry 'word/document.xml'"),
], ids=["document-as-xlsx", "workbook-as-docx"])
def test_a_package_of_the_other_kind_is_refused_at_upload(srv, db, admin, file_name, data,
                                                          detail):
    rows = db.execute("SELECT COUNT(*) FROM report_templates").fetchone()[0]
    files = sorted((srv.data_dir / "uploads" / "templates").iterdir())
    assert_refused_on_upload(srv, admin["headers"], file_name, data, detail)
    if file_name.endswith(".xlsx"):  # the app's upload takes workbooks only
        r = srv.post("/api/reports/upload", headers=admin["headers"],
                     files={"file": (file_name, data)}, data={"name": file_name})
        assert r.status_code == 400 and r.json()["detail"].endswith(detail), r.text
    assert db.execute("SELECT COUNT(*) FROM report_templates").fetchone()[0] == rows
    assert sorted((srv.data_dir / "uploads" / "templates").iterdir()) == files


def test_a_stored_document_under_a_workbook_name_fails_its_run(srv, db, admin, orders):
    template = uploaded(srv, admin, "stored.xlsx", a_workbook())
    path = srv.data_dir / "uploads" / "templates" / "swapped.xlsx"
    path.write_bytes(a_document())
    db.execute("UPDATE report_templates SET file_path=? WHERE id=?", (str(path), template))
    r = srv.post("/api/reports/run", headers=admin["headers"],
                 json={"template_id": template, "param_values": {}})
    assert (r.status_code, r.json()) == (400, {
        "detail": "ZipError: not an .xlsx workbook (word/document.xml is no workbook part)"})
    r = srv.post(f"/api/templates/{template}/replace", headers=admin["headers"],
                 files={"file": ("again.xlsx", a_document())})
    assert r.status_code == 400
    assert db.execute("SELECT file_path FROM report_templates WHERE id=?",
                      (template,)).fetchone()[0] == str(path)
