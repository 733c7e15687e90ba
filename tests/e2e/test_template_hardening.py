"""Unusual and hostile packages over HTTP: workbooks shaped by other producers are filled
without losing cells, and archives that lie about themselves are refused on upload."""
import io
import json
import sys
from pathlib import Path

import openpyxl
import pytest

from report_setup import assert_refused_on_upload, sales_operator, upload

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "fixtures" / "hardening"))
import make_hardening_fixtures as fixtures  # noqa: E402


@pytest.fixture(scope="module")
def olga(srv, db, tmp_path_factory):
    return sales_operator(srv, db, tmp_path_factory.mktemp("sales") / "sales.db", "olga")


def filled_sheet(srv, headers, name, data):
    r = upload(srv, headers, name, name + ".xlsx", data)
    assert r.status_code == 200, r.text
    r = srv.post("/api/reports/run", headers=headers,
                 json={"template_id": r.json()["data"]["id"], "param_values": {"year": 2024}})
    assert r.status_code == 200, r.text
    out = srv.get(r.json()["data"]["download_url"], headers=headers)
    assert out.status_code == 200, out.text
    return openpyxl.load_workbook(io.BytesIO(out.content)).active


def filled_rows(ws):
    return [(ws.cell(row, 1).value, ws.cell(row, 2).value) for row in (3, 4, 5)]


SALES_2024 = [("north", 10), ("south", 20.5), ("east", 30)]


def test_a_prefixed_workbook_keeps_every_cell(srv, olga):
    ws = filled_sheet(srv, olga, "prefixed", fixtures.prefixed_xlsx())
    assert (ws["A1"].value, ws["B1"].value) == ("Region", 5)
    assert filled_rows(ws) == SALES_2024
    assert ws["A6"].value == "Total"


def test_an_empty_shared_string_cell_stays_empty(srv, olga):
    ws = filled_sheet(srv, olga, "empty_sst", fixtures.empty_shared_string_xlsx())
    assert ws["A1"].value == "Region"
    assert ws["C1"].value is None
    assert filled_rows(ws) == SALES_2024


def test_a_shared_formula_over_whole_columns_moves_with_each_cell(srv, olga):
    ws = filled_sheet(srv, olga, "whole_column", fixtures.whole_column_shared_formula_xlsx())
    assert [ws.cell(2, col).value for col in (3, 4, 5)] == [
        '=CELL("width",B:B)', '=CELL("width",C:C)', '=CELL("width",D:D)']
    assert [(ws.cell(row, 1).value, ws.cell(row, 2).value) for row in (4, 5, 6)] == SALES_2024


@pytest.mark.parametrize("file_name,build,detail", [
    ("far.docx", fixtures.far_offset_docx,
     "ZipError: entry 'word/styles.xml' lies outside the archive"),
    ("declared.xlsx", fixtures.declared_size_xlsx,
     "ZipError: entry 'xl/worksheets/sheet1.xml' expands beyond 256 MiB"),
    ("lying.xlsx", lambda: fixtures.declared_size_xlsx(200 << 20),
     "ZipError: entry 'xl/worksheets/sheet1.xml' does not match its declared size"),
])
def test_archives_that_lie_are_refused_on_upload(srv, olga, file_name, build, detail):
    assert_refused_on_upload(srv, olga, file_name, build(), detail)


# Reading millions of cells under the sanitizers takes seconds, and longer on a busy machine: these
# two wait for their answer as long as it takes, since what they check is the answer, not the time.
SLOW_UPLOAD = 180


def test_a_dense_sheet_past_the_cell_bound_is_refused(srv, olga):
    r = upload(srv, olga, "dense", "dense.xlsx", fixtures.dense_xlsx(2_000_000),
               timeout=SLOW_UPLOAD)
    assert (r.status_code, r.json()) == (400, {
        "detail": "XmlError: xl/worksheets/sheet1.xml: the workbook holds more than 2000000 cells"})


def test_a_million_cells_still_make_a_template(srv, olga):
    r = upload(srv, olga, "million", "million.xlsx", fixtures.dense_xlsx(1_000_000, value=True),
               timeout=SLOW_UPLOAD)
    assert r.status_code == 200, r.text
    assert [m["value_ref_expr"] for m in json.loads(r.json()["data"]["markers_json"])] == ["year"]
