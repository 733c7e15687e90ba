"""What other producers' workbooks and documents keep through upload and run: entry names,
white space, rich runs, the texts that refuse them, damage decided on upload, and the Word
preview's table cells. Every filled file is read back by openpyxl, python-docx or LibreOffice."""
import io
import re
import shutil
import subprocess
import sys
import zipfile
from pathlib import Path

import docx
import docx.table
import docx.text.paragraph
import openpyxl
import pytest

from report_setup import assert_refused_on_upload, sales_operator, upload

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "fixtures" / "fidelity"))
import make_fidelity_fixtures as fixtures  # noqa: E402

needs_soffice = pytest.mark.skipif(shutil.which("soffice") is None,
                                   reason="LibreOffice (soffice) is not installed")


@pytest.fixture(scope="module")
def nora(srv, db, tmp_path_factory):
    return sales_operator(srv, db, tmp_path_factory.mktemp("sales") / "sales.db", "nora")


def run(srv, headers, name, file_name, data):
    r = upload(srv, headers, name, file_name, data)
    assert r.status_code == 200, r.text
    r = srv.post("/api/reports/run", headers=headers,
                 json={"template_id": r.json()["data"]["id"], "param_values": {"year": 2024}})
    assert r.status_code == 200, r.text
    answer = r.json()["data"]
    out = srv.get(answer["download_url"], headers=headers)
    assert out.status_code == 200, out.text
    return answer, out.content


def libreoffice(data, suffix, target, folder):
    source = folder / ("output" + suffix)
    source.write_bytes(data)
    r = subprocess.run(["soffice", f"-env:UserInstallation=file://{folder / 'profile'}",
                        "--headless", "--convert-to", target, "--outdir", str(folder),
                        str(source)], capture_output=True, text=True, timeout=180)
    assert r.returncode == 0, r.stderr
    return (folder / ("output." + target.split(":")[0])).read_text(encoding="utf-8")


@pytest.mark.parametrize("file_name,build,detail", [
    ("swapped_names.docx", fixtures.swapped_names_docx,
     "ZipError: entry 'word/document.xml' is named 'word/styles.xml' by its Unicode path field"),
    ("damaged_theme.docx", fixtures.damaged_theme_docx,
     "ZipError: entry 'word/theme/theme1.xml': CRC error"),
    ("damaged_theme.xlsx", fixtures.damaged_theme_xlsx,
     "ZipError: entry 'xl/theme/theme1.xml': CRC error"),
    ("encrypted.xlsx", fixtures.encrypted_package,
     "Unsupported template format: password-protected workbooks cannot be read; "
     "save the workbook without a password and upload it again"),
    ("encrypted.docx", fixtures.encrypted_package,
     "Unsupported template format: password-protected documents cannot be read; "
     "save the document without a password and upload it again"),
    ("row_zero.xlsx", fixtures.row_zero_xlsx,
     "XmlError: xl/worksheets/sheet1.xml: row number 0 is outside the sheet "
     "(rows 1 to 1048576)"),
])
def test_refused_on_upload_with_a_text_that_names_the_fault(srv, nora, file_name, build, detail):
    assert_refused_on_upload(srv, nora, file_name, build(), detail)


def test_names_that_agree_with_their_unicode_path_field_are_read(srv, nora):
    answer, data = run(srv, nora, "agreeing", "agreeing.docx", fixtures.agreeing_names_docx())
    assert [p.text for p in docx.Document(io.BytesIO(data)).paragraphs] == ["Year 2024"]


def sheet_part(data):
    with zipfile.ZipFile(io.BytesIO(data)) as z:
        return z.read("xl/worksheets/sheet1.xml").decode()


@needs_soffice
def test_edge_white_space_is_kept_on_a_rewritten_sheet(srv, nora, tmp_path):
    _, data = run(srv, nora, "edge space", "edge_space.xlsx", fixtures.edge_space_xlsx())
    ws = openpyxl.load_workbook(io.BytesIO(data), data_only=True).active
    assert [ws[ref].value for ref in ("A1", "B1", "C1")] == [
        " beginsWithSpace", "endsWithSpace ", "  both  "]
    assert (ws["A3"].value, ws["B3"].value) == ("north", 10)  # the sheet was rewritten
    # Readers that follow the XML rules drop edge white space from elements without the mark.
    part = sheet_part(data)
    for text in (" beginsWithSpace", "endsWithSpace ", "  both  "):
        assert re.search(r'xml:space="preserve">' + re.escape(text) + "<", part), text
    rows = libreoffice(data, ".xlsx", "csv", tmp_path).splitlines()
    assert rows[0] == " beginsWithSpace,endsWithSpace ,  both  "


def lo_cell_spans(fods):
    """The first cell's spans as (text, bold, italic, colour) from LibreOffice's flat file."""
    props = {}
    for name, body in re.findall(
            r'<style:style style:name="(T\d+)" style:family="text">(.*?)</style:style>', fods,
            re.S):
        props[name] = (('fo:font-weight="bold"' in body), ('fo:font-style="italic"' in body),
                       (re.search(r'fo:color="(#[0-9a-fA-F]{6})"', body) or [None, None])[1])
    cell = re.search(r"<table:table-cell [^>]*><text:p>(.*?)</text:p>", fods, re.S).group(1)
    spans = []
    for styled, name, text, plain in re.findall(
            r'(<text:span text:style-name="(T\d+)">(.*?)</text:span>)|([^<]+)', cell):
        spans.append((text, *props[name]) if styled else (plain, False, False, None))
    return spans


@needs_soffice
def test_rich_text_keeps_its_runs_where_the_fill_writes_nothing(srv, nora, tmp_path):
    _, data = run(srv, nora, "rich", "rich_text.xlsx", fixtures.rich_text_xlsx())
    ws = openpyxl.load_workbook(io.BytesIO(data)).active
    assert ws["A1"].value == "Bold plain italic"
    assert (ws["A3"].value, ws["B5"].value) == ("north", 30)
    spans = lo_cell_spans(libreoffice(data, ".xlsx", "fods", tmp_path))
    assert spans == [("Bold", True, False, "#ff0000"), (" plain ", False, False, None),
                     ("italic", False, True, None)]


def body_lines(data):
    """The document's text as the preview should give it: paragraphs outside tables and one
    line per table row, cells by tabs, in document order, read by python-docx."""
    document = docx.Document(io.BytesIO(data))
    lines = []
    for child in document.element.body.iterchildren():
        if child.tag.endswith("}p"):
            text = docx.text.paragraph.Paragraph(child, document).text
            if text.strip():
                lines.append(text)
        elif child.tag.endswith("}tbl"):
            for row in docx.table.Table(child, document).rows:
                lines.append("\t".join(" ".join(p.text for p in cell.paragraphs)
                                       for cell in row.cells))
    return lines


def test_the_word_preview_shows_every_table_cell_once_in_order(srv, nora):
    answer, data = run(srv, nora, "table", "table.docx", fixtures.table_docx())
    expected = ["Before 2024", "a\tb\tc", "\te\tf g", "After"]
    assert body_lines(data) == expected
    assert answer["content"].split("\n") == expected
