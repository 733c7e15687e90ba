"""The bounds of a report run and what it says of them: a dataset cut to its first 10000 rows is
named in the answer, the run log and the server log; a workbook cell past what a spreadsheet
holds is refused, naming where its text came from; the run log keeps at most 10000 characters
of any one value. And a value marker `dataset.field` gives the first row's value in Word and
text templates, as in a workbook."""
import io
import json
import sqlite3
import time

import docx
import openpyxl
import pytest

from report_setup import account, create_source, upload

CUT = "Dataset city_orders has more than 10000 rows; the report holds its first 10000"
CITIES = ["Zürich", "O'Brien Town", 'Kreis "1"', None, ""]
CELL_LIMIT = 32767


@pytest.fixture(scope="module")
def admin(srv, db):
    return account(srv, db, "admin")


@pytest.fixture(scope="module")
def datasets(srv, admin, tmp_path_factory):
    path = tmp_path_factory.mktemp("orders") / "orders.db"
    connection = sqlite3.connect(path)
    connection.execute("CREATE TABLE orders (id INTEGER PRIMARY KEY, city TEXT, value REAL)")
    connection.executemany("INSERT INTO orders VALUES (?,?,?)",
                           [(i, CITIES[i % len(CITIES)], i / 2) for i in range(1, 15001)])
    connection.execute("CREATE TABLE notes (note TEXT)")
    connection.execute("INSERT INTO notes VALUES (?)", ("é" * (CELL_LIMIT + 1),))
    connection.commit()
    connection.close()
    create_source(srv, admin["headers"], "orders db", path, {
        "city_orders": "SELECT city, value FROM orders ORDER BY id",
        "ten_thousand": "SELECT city, value FROM orders ORDER BY id LIMIT 10000",
        "shop_orders": "SELECT city, value FROM orders WHERE id IN (7, 8) ORDER BY id",
        "long_note": "SELECT note FROM notes",
        "by_year": "SELECT |year:year| AS y",
    })


def uploaded(srv, admin, file_name, data):
    r = upload(srv, admin["headers"], file_name, file_name, data)
    assert r.status_code == 200, r.text
    return r.json()["data"]["id"]


def workbook(cells):
    book = openpyxl.Workbook()
    for ref, value in cells.items():
        book.active[ref] = value
    out = io.BytesIO()
    book.save(out)
    return out.getvalue()


def table_workbook(dataset):
    return workbook({"A1": "City", "B1": "Value", "A2": f"{{% {dataset} vfill %}}",
                     "B4": "=SUM(B2:B3)", "D1": f"{{% {dataset} ROWCOUNT %}}"})


def run(srv, admin, template, params=None):
    return srv.post("/api/reports/run", headers=admin["headers"],
                    json={"template_id": template, "param_values": params or {}})


def last_log(db):
    return db.execute("SELECT status, error_message, param_values FROM report_run_logs "
                      "ORDER BY id DESC LIMIT 1").fetchone()


def download(srv, admin, url):
    r = srv.get(url, headers=admin["headers"])
    assert r.status_code == 200
    return r.content


# ---- the 10000-row cut ----------------------------------------------------------------------

def sync_answer(srv, admin, template):
    r = run(srv, admin, template)
    assert r.status_code == 200, r.text
    return r.json()["data"]


def async_answer(srv, admin, template):
    r = srv.post("/api/reports/run-async", headers=admin["headers"],
                 json={"template_id": template, "param_values": {}})
    assert r.status_code == 200, r.text
    task_id = r.json()["data"]["task_id"]
    deadline = time.time() + 120
    while (task := srv.get(f"/api/reports/tasks/{task_id}", headers=admin["headers"])
           .json()["data"])["status"] not in ("completed", "failed") and time.time() < deadline:
        time.sleep(0.05)
    assert task["status"] == "completed", task
    return task["result"]


def app_answer(srv, admin, template):
    r = srv.post(f"/api/reports/{template}/execute", headers=admin["headers"], json={"params": {}})
    assert r.status_code == 200, r.text
    return r.json()


@pytest.mark.parametrize("answer", [sync_answer, async_answer, app_answer])
def test_a_cut_dataset_is_named_in_the_answer_and_both_logs(srv, db, admin, datasets, answer):
    template = uploaded(srv, admin, "cut.xlsx", table_workbook("city_orders"))
    data = answer(srv, admin, template)
    assert data["warnings"] == [CUT]
    assert last_log(db)[:2] == ("success", CUT)
    assert f"report run: template {template}: {CUT}" in srv.stderr_text()
    # The cut itself stays: 10000 rows, the total over them, the count of them.
    sheet = openpyxl.load_workbook(io.BytesIO(download(srv, admin, data["download_url"]))).active
    assert sheet["A10001"].value == CITIES[10000 % len(CITIES)]
    assert sheet["A10002"].value is None
    assert sheet["B10003"].value == "=SUM(B2:B10002)"
    assert sheet["D1"].value == 10000


def test_a_text_template_warns_of_the_cut_too(srv, db, admin, datasets):
    template = uploaded(srv, admin, "cut.txt", b"First: {% city_orders %}\n")
    data = sync_answer(srv, admin, template)
    assert data["warnings"] == [CUT]
    assert data["content"] == "First: O'Brien Town\n"
    assert last_log(db)[:2] == ("success", CUT)


def test_exactly_ten_thousand_rows_are_no_cut(srv, db, admin, datasets):
    template = uploaded(srv, admin, "whole.xlsx", table_workbook("ten_thousand"))
    data = sync_answer(srv, admin, template)
    assert "warnings" not in data
    assert last_log(db)[:2] == ("success", "")
    sheet = openpyxl.load_workbook(io.BytesIO(download(srv, admin, data["download_url"]))).active
    assert sheet["D1"].value == 10000


# ---- `{%= dataset.field %}` in Word and text templates ---------------------------------------

# shop_orders' first row is (Kreis "1", 3.5); a field it lacks stays as written, and an
# expression that only looks like one ("2.25": no dataset "2") is evaluated.
FIELD_LINES = ["City: {%= shop_orders.city %}", "Value: {%= shop_orders.value %}",
               "Call: {%= shop_orders.value(\"city\") %}", "Missing: {%= shop_orders.nosuch %}",
               "Number: {%= 2.25 %}"]
FIELD_TEXTS = ['City: Kreis "1"', "Value: 3.5", 'Call: Kreis "1"',
               "Missing: {%= shop_orders.nosuch %}", "Number: 2.25"]


def docx_lines(srv, admin, data):
    document = docx.Document(io.BytesIO(download(srv, admin, data["download_url"])))
    return [p.text for p in document.paragraphs]


def docx_template():
    document = docx.Document()
    for line in FIELD_LINES:
        document.add_paragraph(line)
    out = io.BytesIO()
    document.save(out)
    return out.getvalue()


@pytest.mark.parametrize("file_name", ["fields.docx", "fields.txt", "fields.csv"])
def test_a_dataset_field_gives_the_first_rows_value(srv, admin, datasets, file_name):
    data = docx_template() if file_name.endswith(".docx") else "\n".join(FIELD_LINES).encode()
    template = uploaded(srv, admin, file_name, data)
    answer = sync_answer(srv, admin, template)
    if file_name.endswith(".docx"):
        assert docx_lines(srv, admin, answer) == FIELD_TEXTS
    else:
        assert download(srv, admin, answer["download_url"]).decode().split("\n") == FIELD_TEXTS


# ---- the spreadsheet cell limit --------------------------------------------------------------

def refusal(source, length):
    return (f"{source} would put {length} characters into this cell; a spreadsheet cell holds "
            f"at most {CELL_LIMIT}")


# (cells, parameters, the refusal's cell and text); `None` runs.
CELL_CASES = [
    ({"B2": "{%= note %}"}, {"note": "é" * CELL_LIMIT}, None),
    ({"B2": "{%= note %}"}, {"note": "é" * (CELL_LIMIT + 1)},
     ("B2", refusal('parameter "note"', CELL_LIMIT + 1))),
    # A character beyond U+FFFF counts two, as spreadsheet programs count it.
    ({"B2": "{%= note %}"}, {"note": "😀" * (CELL_LIMIT // 2 + 1)},
     ("B2", refusal('parameter "note"', CELL_LIMIT + 1))),
    # Around the value, the cell's own text counts; of the parameters it names, the longest is
    # named.
    ({"C3": "Note {%= short %}: {%= note %}"}, {"short": "a", "note": "x" * (CELL_LIMIT - 7)},
     ("C3", refusal('parameter "note"', CELL_LIMIT + 1))),
    ({"A2": "{% long_note vfill %}"}, {},
     ("A2", refusal('dataset "long_note" (column "note")', CELL_LIMIT + 1))),
    ({"A2": "{%= long_note.note %}"}, {}, ("A2", refusal('dataset "long_note"', CELL_LIMIT + 1))),
    ({"A2": "{% long_note LISTTEXT(note) %}"}, {},
     ("A2", refusal('dataset "long_note"', CELL_LIMIT + 1))),
]


@pytest.mark.parametrize("cells, params, refused", CELL_CASES)
def test_a_cell_past_the_spreadsheet_limit_is_refused(srv, db, admin, datasets, cells, params,
                                                      refused):
    template = uploaded(srv, admin, "cell.xlsx", workbook(cells))
    outputs = set((srv.data_dir / "uploads" / "reports").iterdir())
    r = run(srv, admin, template, params)
    if refused is None:
        assert r.status_code == 200, r.text
        sheet = openpyxl.load_workbook(io.BytesIO(
            download(srv, admin, r.json()["data"]["download_url"]))).active
        assert sheet["B2"].value == params["note"]
        return
    cell, text = refused
    detail = f"marker processing failed at Sheet!{cell}: {text}"
    assert (r.status_code, r.json()) == (400, {"detail": detail})
    assert last_log(db)[:2] == ("failed", detail)
    assert set((srv.data_dir / "uploads" / "reports").iterdir()) == outputs


# ---- what the run log keeps ------------------------------------------------------------------

def test_the_run_log_keeps_at_most_ten_thousand_characters_of_a_value(srv, db, admin, datasets):
    template = uploaded(srv, admin, "values.txt", b"{%= whole %}|{%= cut %}|{%= plain %}")
    params = {"whole": "é" * 10000, "cut": "é" * 1_000_000, "plain": "O'Brien \"1\" ü"}
    r = run(srv, admin, template, params)
    assert r.status_code == 200, r.text
    logged = json.loads(last_log(db)[2])
    assert logged == {"whole": params["whole"], "cut": "é" * 9999 + "…", "plain": params["plain"]}


def test_a_failed_runs_logged_text_is_bounded_too(srv, db, admin, datasets):
    template = uploaded(srv, admin, "year.txt", b"{% by_year %}")
    r = run(srv, admin, template, {"year": "9" * 20000})
    assert r.status_code == 400
    detail = r.json()["detail"]
    assert detail.endswith("9" * 20000)
    status, message, _ = last_log(db)
    assert (status, message) == ("failed", detail[:9999] + "…")
