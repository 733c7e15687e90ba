"""Report runs over HTTP: synchronous and background runs of workbook, Word and text templates,
tasks, the run log, output downloads and the refusals."""
import http.client
import io
import time

import docx
import openpyxl
import pytest

from report_setup import (CSV_TEXT, create_sales_source, docx_bytes, four_accounts,
                          make_sales_db, upload, xlsx_bytes)


@pytest.fixture(scope="module")
def users(srv, db):
    return four_accounts(srv, db)


@pytest.fixture(scope="module")
def templates(srv, users, tmp_path_factory):
    """Olga's three templates over her own data source."""
    olga = users["olga"]["headers"]
    sales_db = tmp_path_factory.mktemp("sales") / "sales.db"
    make_sales_db(sales_db)
    create_sales_source(srv, olga, sales_db)
    made = {}
    for kind, file_name, data in [("xlsx", "Sales.xlsx", xlsx_bytes()),
                                  ("docx", "Letter.docx", docx_bytes()),
                                  ("csv", "Export.csv", CSV_TEXT.encode())]:
        r = upload(srv, olga, kind + " report", file_name, data)
        assert r.status_code == 200, r.text
        made[kind] = r.json()["data"]["id"]
    return made


def run(srv, headers, template_id, params=None, path="/api/reports/run"):
    body = {"template_id": template_id, "param_values": params or {"year": 2024}}
    return srv.post(path, headers=headers, json=body)


def download(srv, headers, url):
    r = srv.get(url, headers=headers)
    assert r.status_code == 200, r.text
    return r


def check_xlsx(data):
    ws = openpyxl.load_workbook(io.BytesIO(data)).active
    assert ws["A1"].value == "Sales 2024"
    assert [ws.cell(row, 1).value for row in (3, 4, 5)] == ["north", "south", "east"]
    assert [ws.cell(row, 2).value for row in (3, 4, 5)] == [10, 20.5, 30]
    assert ws["A6"].value == "Total"


def check_docx(data):
    texts = [p.text for p in docx.Document(io.BytesIO(data)).paragraphs]
    assert "Top region: east" in texts and "Year 2024" in texts


def check_csv(data):
    assert data.decode() == "region,year\neast,2024\n"


CHECKS = {"xlsx": (check_xlsx, "excel", ".xlsx"), "docx": (check_docx, "word", ".docx"),
          "csv": (check_csv, "text", ".csv")}


@pytest.mark.parametrize("kind", ["xlsx", "docx", "csv"])
def test_synchronous_run_answers_a_download_and_a_preview(srv, users, templates, kind):
    check, file_type, extension = CHECKS[kind]
    olga = users["olga"]["headers"]
    r = run(srv, olga, templates[kind])
    assert r.status_code == 200, r.text
    data = r.json()["data"]
    # The formatting before the rows: a viewer draws from the answer's start.
    assert list(data) == ["download_url", "preview_url", "file_name", "file_type", "columns",
                          "formatting", "rows", "content"]
    assert data["file_type"] == file_type and data["preview_url"] is None
    assert data["file_name"].endswith(extension)
    assert data["download_url"] == "/api/reports/download/" + data["file_name"]
    if kind == "csv":
        assert data["content"] == "region,year\neast,2024\n"
    if kind == "docx":
        assert "Top region: east" in data["content"]
    if kind == "xlsx":
        assert "north" in data["content"] and "excelHtml" in data["formatting"]
    check(download(srv, olga, data["download_url"]).content)


@pytest.mark.parametrize("kind", ["xlsx", "docx", "csv"])
def test_background_run_completes_and_downloads(srv, users, templates, kind):
    check, _, extension = CHECKS[kind]
    olga = users["olga"]["headers"]
    r = run(srv, olga, templates[kind], path="/api/reports/run-async")
    assert r.status_code == 200, r.text
    assert list(r.json()["data"]) == ["task_id"]
    task_id = r.json()["data"]["task_id"]
    assert len(task_id) == 12
    deadline = time.time() + 60
    while True:
        task = srv.get(f"/api/reports/tasks/{task_id}", headers=olga).json()["data"]
        assert list(task) == ["task_id", "status", "progress", "result", "error"]
        if task["status"] in ("completed", "failed") or time.time() > deadline:
            break
        assert task["status"] in ("pending", "running")
        time.sleep(0.05)
    assert task["status"] == "completed", task
    assert task["progress"] == 100 and task["error"] is None
    assert list(task["result"]) == ["download_url", "file_name"]
    assert task["result"]["file_name"].endswith(extension)
    check(download(srv, olga, task["result"]["download_url"]).content)
    listed = srv.get("/api/reports/tasks", headers=olga).json()["data"]
    assert task_id in [t["task_id"] for t in listed]


def test_text_output_is_sent_with_a_text_type(srv, users, templates):
    olga = users["olga"]["headers"]
    url = run(srv, olga, templates["csv"]).json()["data"]["download_url"]
    r = download(srv, olga, url)
    assert r.headers["Content-Type"] == "text/csv; charset=utf-8"
    assert r.headers["Content-Disposition"].startswith("attachment; filename=\"Export_")


def test_bad_parameter_values_are_refused_in_parameter_order(srv, db, users, templates):
    olga = users["olga"]["headers"]
    r = run(srv, olga, templates["xlsx"], {"year": "20x4"})
    assert r.status_code == 400
    detail = "Parameter validation failed: Parameter year: Must be a 4-digit year between " \
             "1900-9999: 20x4"
    assert r.json() == {"detail": detail}
    row = db.execute("SELECT template_name, status, error_message, param_values, output_file "
                     "FROM report_run_logs ORDER BY id DESC LIMIT 1").fetchone()
    assert row == ("xlsx report", "failed", detail, "{}", "")
    # In the background the same run fails and logs nothing.
    before = db.execute("SELECT COUNT(*) FROM report_run_logs").fetchone()[0]
    task_id = run(srv, olga, templates["xlsx"], {"year": "20x4"},
                  "/api/reports/run-async").json()["data"]["task_id"]
    deadline = time.time() + 60
    while (task := srv.get(f"/api/reports/tasks/{task_id}", headers=olga).json()["data"])[
            "status"] not in ("completed", "failed") and time.time() < deadline:
        time.sleep(0.05)
    assert (task["status"], task["progress"], task["error"]) == ("failed", 10, detail)
    assert db.execute("SELECT COUNT(*) FROM report_run_logs").fetchone()[0] == before


def test_run_log_shows_own_rows_and_all_to_a_superuser(srv, db, users, templates):
    olga, otto, admin = (users[n] for n in ("olga", "otto", "admin"))
    assert run(srv, olga["headers"], templates["csv"]).status_code == 200
    rows = srv.get("/api/reports/logs", headers=olga["headers"]).json()["data"]
    assert rows and {row["owner_id"] for row in rows} == {olga["id"]}
    assert list(rows[0]) == ["id", "template_id", "template_name", "param_values", "output_file",
                             "status", "error_message", "owner_id", "created_at"]
    success = next(row for row in rows if row["status"] == "success")
    assert success["param_values"] == '{"year":2024}' and success["created_at"][10] == "T"
    assert srv.get("/api/reports/logs", headers=otto["headers"]).json()["data"] == []
    everything = srv.get("/api/reports/logs", headers=admin["headers"]).json()["data"]
    assert len(everything) == db.execute("SELECT COUNT(*) FROM report_run_logs").fetchone()[0]


def test_refusals(srv, users, templates):
    olga, otto, vic, admin = (users[n]["headers"] for n in ("olga", "otto", "vic", "admin"))
    for path in ("/api/reports/run", "/api/reports/run-async"):
        r = srv.post(path, json={"template_id": templates["xlsx"]})
        assert (r.status_code, r.json()) == (401, {"detail": "No authentication token provided"})
        r = run(srv, vic, templates["xlsx"], path=path)
        assert (r.status_code, r.json()) == (403, {"detail": "Insufficient permissions"})
        r = run(srv, otto, templates["xlsx"], path=path)
        assert (r.status_code, r.json()) == (403,
                                             {"detail": "You are not allowed to use this template"})
        for missing in (987654, "1", 1.5, None):
            r = run(srv, olga, missing, path=path)
            assert (r.status_code, r.json()) == (404, {"detail": "Template not found"})
    # A superuser runs any template, on the owner's datasets.
    r = run(srv, admin, templates["csv"])
    assert r.status_code == 200 and r.json()["data"]["content"] == "region,year\neast,2024\n"


def test_tasks_and_outputs_belong_to_their_user(srv, users, templates):
    olga, otto, admin = (users[n]["headers"] for n in ("olga", "otto", "admin"))
    task_id = run(srv, olga, templates["csv"], path="/api/reports/run-async").json()["data"][
        "task_id"]
    r = srv.get(f"/api/reports/tasks/{task_id}", headers=otto)
    assert (r.status_code, r.json()) == (404, {"detail": "Task not found"})
    assert task_id not in [t["task_id"] for t in
                           srv.get("/api/reports/tasks", headers=otto).json()["data"]]
    assert task_id in [t["task_id"] for t in
                       srv.get("/api/reports/tasks", headers=admin).json()["data"]]
    url = run(srv, olga, templates["csv"]).json()["data"]["download_url"]
    r = srv.get(url, headers=otto)
    assert (r.status_code, r.json()) == (404, {"detail": "File not found or expired"})
    assert srv.get(url, headers=admin).status_code == 200
    assert srv.get(url).status_code == 401
    assert srv.get("/api/reports/tasks/nothing", headers=olga).status_code == 404


@pytest.mark.parametrize("name", ["..%2Ftabulon.db", "..%2F..%2Fetc%2Fpasswd", "..",
                                  "%2E%2E", "..%5Ctabulon.db", "x%00y"])
def test_download_names_never_leave_the_reports_folder(srv, users, name):
    # Sent as written: a client that resolves ".." itself would ask for another route.
    connection = http.client.HTTPConnection("127.0.0.1", srv.port, timeout=30)
    connection.request("GET", "/api/reports/download/" + name, headers=users["admin"]["headers"])
    r = connection.getresponse()
    content = r.read()
    connection.close()
    assert r.status in (400, 404), content
    assert b"root:" not in content and b"SQLite" not in content


def test_a_template_with_path_characters_in_its_name_gives_a_plain_output_name(srv, users,
                                                                               templates):
    olga = users["olga"]["headers"]
    r = upload(srv, olga, "odd", "a..b\\c.csv", CSV_TEXT.encode())
    assert r.status_code == 200, r.text
    data = run(srv, olga, r.json()["data"]["id"]).json()["data"]
    assert "/" not in data["file_name"] and "\\" not in data["file_name"]
    assert ".." not in data["file_name"] and data["file_name"].endswith(".csv")
    assert download(srv, olga, data["download_url"]).content.decode().startswith("region,year")
