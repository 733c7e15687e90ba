"""The app's report road: a report's parameter form, its run with the preview answer and the
output re-opened, and the app's upload, partial update and deletion of workbooks."""
import io
import os
import re
import urllib.parse

import openpyxl
import pytest

from report_setup import CSV_TEXT, account, create_sales_source, info, make_sales_db, upload

NO_TOKEN = (401, {"detail": "No authentication token provided"})
FORBIDDEN = (403, {"detail": "Insufficient permissions"})
MISSING = (404, {"detail": "Report not found"})
OK = (200, {"success": True})
RUN_KEYS = ["report_name", "columns", "rows", "data", "total", "content", "excel_html",
            "file_type", "file_name", "download_url"]
PARAM_KEYS = ["id", "param_key", "param_type", "display_name", "default_value", "placeholder",
              "required", "options"]


def workbook(*cells):
    wb = openpyxl.Workbook()
    ws = wb.active
    for ref, value in cells:
        ws[ref] = value
    out = io.BytesIO()
    wb.save(out)
    return out.getvalue()


SALES_BOOK = workbook(("A1", "Sales {%=year%}"), ("B1", "{%=|region|%}"),
                      ("A2", "Region"), ("B2", "Amount"), ("A3", "{% sales vfill %}"))


def app_upload(srv, user, file_name="Sales.xlsx", data=SALES_BOOK, **fields):
    fields.setdefault("name", "Sales")
    return srv.post("/api/reports/upload", headers=user["headers"],
                    files={"file": (file_name, data)}, data=fields)


@pytest.fixture(scope="module")
def world(srv, db, tmp_path_factory):
    users = {"admin": account(srv, db, "admin"), "olga": account(srv, db, "olga", "operator"),
             "otto": account(srv, db, "otto", "operator"),
             "vic": account(srv, db, "vic", "viewer")}
    sales_db = tmp_path_factory.mktemp("sales") / "sales.db"
    make_sales_db(sales_db)
    create_sales_source(srv, users["olga"]["headers"], sales_db)
    r = app_upload(srv, users["olga"], "Sales Q3 报表.xlsx", app_name="Regional sales")
    assert r.status_code == 200, r.text
    report = r.json()["id"]
    r = upload(srv, users["olga"]["headers"], "Top", "top.csv", CSV_TEXT.encode())
    assert r.status_code == 200, r.text
    text_report = r.json()["data"]["id"]
    viewer = db.execute("SELECT id FROM roles WHERE name='viewer'").fetchone()[0]
    db.executemany("INSERT INTO role_reports(role_id, report_id) VALUES (?, ?)",
                   [(viewer, report), (viewer, text_report)])
    return users, report, text_report


def params(srv, user, report):
    return srv.get(f"/api/reports/{report}/params", headers=user["headers"])


def execute(srv, user, report, body):
    return srv.post(f"/api/reports/{report}/execute", headers=user["headers"], json=body)


def report_files(srv):
    return sorted(p.name for p in (srv.data_dir / "uploads" / "reports").iterdir())


def run_logs(db):
    return db.execute("SELECT COUNT(*) FROM report_run_logs").fetchone()[0]


def test_the_parameter_form_lists_dataset_then_marker_parameters(srv, db, world):
    users, report, _ = world
    r = params(srv, users["vic"], report)
    assert r.status_code == 200
    answer = r.json()
    assert list(answer) == ["report_id", "report_name", "dataset_id", "params"]
    assert (answer["report_id"], answer["report_name"], answer["dataset_id"]) == \
        (report, "Regional sales", None)
    assert all(list(p) == PARAM_KEYS for p in answer["params"])
    # "year" comes from the dataset's SQL, "region" only from a marker, after it.
    assert [(p["id"], p["param_key"], p["param_type"], p["default_value"], p["options"])
            for p in answer["params"]] == [(1, "year", "year", "", None), (2, "region", "string",
                                                                             "", None)]
    # Without an app name the template's name is shown.
    db.execute("UPDATE report_templates SET app_name='' WHERE id=?", (report,))
    try:
        assert params(srv, users["vic"], report).json()["report_name"] == "Sales"
    finally:
        db.execute("UPDATE report_templates SET app_name='Regional sales' WHERE id=?", (report,))


def test_a_granted_run_answers_its_preview_and_the_output_opens(srv, db, world):
    users, report, _ = world
    logs = run_logs(db)
    # Members other than "params" are ignored, "sql" among them.
    r = execute(srv, users["vic"], report,
                {"params": {"year": 2024, "region": "North"}, "sql": "DROP TABLE users"})
    assert r.status_code == 200, r.text
    answer = r.json()
    assert list(answer) == RUN_KEYS
    assert answer["report_name"] == "Regional sales"
    assert answer["columns"] == ["Sales 2024", "North"]
    assert answer["rows"][1:] == [["north", "10"], ["south", "20.5"], ["east", "30"]]
    assert answer["total"] == len(answer["rows"]) == len(answer["data"])
    assert answer["data"][-1] == {"Sales 2024": "east", "North": "30"}
    assert "Sales 2024\tNorth" in answer["content"]
    assert answer["excel_html"].startswith("<div") and "20.5" in answer["excel_html"]
    assert answer["file_type"] == "excel"
    name = answer["file_name"]
    assert re.fullmatch(r"Sales Q3 报表_[0-9a-f]{8}\.xlsx", name)
    assert answer["download_url"] == \
        "/api/app/reports/download/" + urllib.parse.quote(name, safe="")
    assert "%20" in answer["download_url"] and "%E6%8A%A5" in answer["download_url"]

    r = srv.get(answer["download_url"], headers=users["vic"]["headers"])
    assert r.status_code == 200
    sheet = openpyxl.load_workbook(io.BytesIO(r.content)).active
    assert [[c.value for c in row] for row in sheet.iter_rows(min_row=1, max_row=5)] == [
        ["Sales 2024", "North"], ["Region", "Amount"], ["north", 10], ["south", 20.5],
        ["east", 30]]
    disposition = r.headers["Content-Disposition"]
    # The name is reduced to its last component, trailing separators and "." skipped, and the
    # answer names that reduced file, not the text asked for.
    for asked in [name + "%2F.", "sub%2F" + name + "%2F", "x%5C" + name]:
        reduced = srv.get("/api/app/reports/download/" + asked, headers=users["vic"]["headers"])
        assert reduced.status_code == 200, asked
        assert reduced.headers["Content-Disposition"] == disposition, asked
        assert reduced.content == r.content
    # The run is logged as the runner's, so only they (and a superuser) fetch the output.
    assert run_logs(db) == logs + 1
    owner, values = db.execute("SELECT owner_id, param_values FROM report_run_logs "
                               "ORDER BY id DESC LIMIT 1").fetchone()
    assert owner == users["vic"]["id"] and '"year":2024' in values
    assert srv.get(answer["download_url"], headers=users["otto"]["headers"]).status_code == 404
    # The next form shows the values of this run, as text.
    form = params(srv, users["vic"], report).json()["params"]
    assert [(p["param_key"], p["default_value"]) for p in form] == [("year", "2024"),
                                                                    ("region", "North")]


def test_a_text_output_has_content_but_no_columns(srv, world):
    users, _, text_report = world
    r = execute(srv, users["vic"], text_report, {"params": []})
    assert r.status_code == 200, r.text
    answer = r.json()
    assert (answer["columns"], answer["rows"], answer["data"], answer["total"]) == ([], [], [], 0)
    assert answer["content"].startswith("region,year\neast,")
    assert (answer["excel_html"], answer["file_type"]) == ("", "text")
    assert answer["file_name"].endswith(".csv")


def test_refused_runs_write_nothing(srv, db, world):
    users, report, _ = world
    files, logs = report_files(srv), run_logs(db)
    r = execute(srv, users["vic"], report, {"params": {"year": "not a year"}})
    assert r.status_code == 400 and r.json()["detail"].startswith("Parameter validation failed")
    # The owner's role holds no grant: the app's rule is the role's grants alone.
    assert info(execute(srv, users["olga"], report, {})) == FORBIDDEN
    assert info(params(srv, users["olga"], report)) == FORBIDDEN
    assert info(execute(srv, users["vic"], 99999, {})) == (404, {"detail": "Template not found"})
    assert info(params(srv, users["vic"], 99999)) == MISSING
    assert info(srv.post(f"/api/reports/{report}/execute", json={})) == NO_TOKEN
    assert info(srv.get(f"/api/reports/{report}/params")) == NO_TOKEN
    assert (report_files(srv), run_logs(db)) == (files, logs)


def test_a_template_that_cannot_be_scanned_is_refused(srv, db, world):
    users, report, _ = world
    path = db.execute("SELECT file_path FROM report_templates WHERE id=?", (report,)).fetchone()[0]
    db.execute("UPDATE report_templates SET file_path='/nowhere/gone.xlsx' WHERE id=?", (report,))
    try:
        assert params(srv, users["vic"], report).status_code == 400
        assert execute(srv, users["vic"], report, {}).status_code == 400
    finally:
        db.execute("UPDATE report_templates SET file_path=? WHERE id=?", (path, report))


# ---- upload, update and deletion -----------------------------------------------------------

def stored_row(db, report):
    return db.execute("SELECT name, file_name, file_path, description, group_id, dataset_ids, "
                      "app_name, app_icon, owner_id FROM report_templates WHERE id=?",
                      (report,)).fetchone()


def template_files(srv):
    return sorted(p.name for p in (srv.data_dir / "uploads" / "templates").iterdir())


def test_an_upload_stores_a_trimmed_row_and_a_fresh_file(srv, db, world):
    users, _, _ = world
    r = app_upload(srv, users["olga"], "dir\\Report.XLSX", name="  Sales  ", app_name=" App ",
                   app_icon=" ic:x ", description=" as is ", group_id="12")
    assert r.status_code == 200 and list(r.json()) == ["success", "id"], r.text
    name, file_name, path, description, group, datasets, app_name, icon, owner = \
        stored_row(db, r.json()["id"])
    assert (name, file_name, description, group, datasets, app_name, icon, owner) == (
        "Sales", "Report.XLSX", " as is ", 12, "[]", "App", "ic:x", users["olga"]["id"])
    assert re.fullmatch(r"[0-9a-f]{4}_Report\.xlsx", path.rsplit("/", 1)[1])
    with open(path, "rb") as f:
        assert f.read() == SALES_BOOK


@pytest.mark.parametrize("field,stored", [("12", 12), ("+12", 12), ("-3", -3), (" 12", 0),
                                          ("12a", 0), ("", 0), (None, 0),
                                          ("99999999999999999999", 0)])
def test_upload_group_ids(srv, db, world, field, stored):
    users, _, _ = world
    fields = {} if field is None else {"group_id": field}
    r = app_upload(srv, users["olga"], **fields)
    assert r.status_code == 200, r.text
    assert stored_row(db, r.json()["id"])[4] == stored


@pytest.mark.parametrize("who,file_name,data,fields,answer", [
    ("vic", "a.xlsx", SALES_BOOK, {}, FORBIDDEN),
    (None, "a.xlsx", SALES_BOOK, {}, NO_TOKEN),
    ("olga", "a.xlsm", SALES_BOOK, {},
     (400, {"detail": "Only .xlsx/.xls template files are supported"})),
    ("olga", "a.csv", b"x", {"name": ""},
     (400, {"detail": "Only .xlsx/.xls template files are supported"})),
    ("olga", "a.xlsx", SALES_BOOK, {"name": "   "},
     (400, {"detail": "Report name cannot be empty"})),
], ids=["viewer", "no-token", "xlsm", "csv", "blank-name"])  # the same ids in every test process
def test_refused_uploads_leave_no_file(srv, db, world, who, file_name, data, fields, answer):
    users, _, _ = world
    files = template_files(srv)
    count = db.execute("SELECT COUNT(*) FROM report_templates").fetchone()[0]
    user = users[who] if who else {"headers": {}}
    assert info(app_upload(srv, user, file_name, data, **fields)) == answer
    assert template_files(srv) == files
    assert db.execute("SELECT COUNT(*) FROM report_templates").fetchone()[0] == count


def test_an_upload_that_is_no_workbook_or_cannot_be_stored_leaves_no_file(srv, db, world):
    users, _, _ = world
    files = template_files(srv)
    r = app_upload(srv, users["olga"], "fake.xlsx", b"not a zip")
    assert r.status_code == 400
    assert r.json()["detail"].startswith("Template parsing failed: ")
    db.execute("CREATE TRIGGER no_upload BEFORE INSERT ON report_templates "
               "BEGIN SELECT RAISE(ABORT, 'refused'); END")
    try:
        assert app_upload(srv, users["olga"]).status_code == 500
    finally:
        db.execute("DROP TRIGGER no_upload")
    assert template_files(srv) == files


@pytest.fixture
def owned(srv, db, world):
    users, _, _ = world
    r = app_upload(srv, users["olga"], app_name="Old app", app_icon="ic:old",
                   description="old", group_id="3")
    report = r.json()["id"]
    db.execute("UPDATE report_templates SET dataset_ids='[5]' WHERE id=?", (report,))
    return report


def update(srv, user, report, body):
    return srv.put(f"/api/reports/{report}", headers=user["headers"], json=body)


@pytest.mark.parametrize("body,changed", [
    # Absent and null keys keep what is stored.
    ({"name": " New "}, {"name": "New"}),
    ({"name": "N", "app_name": None, "app_icon": None, "description": None, "dataset_id": None,
      "group_id": None}, {"name": "N"}),
    ({"name": "N", "app_name": " spaced ", "app_icon": "", "description": "d"},
     {"name": "N", "app_name": " spaced ", "app_icon": "", "description": "d"}),
    ({"name": "N", "group_id": 4}, {"name": "N", "group_id": 4}),
    ({"name": "N", "group_id": "4"}, {"name": "N"}),
    ({"name": "N", "group_id": 4.5}, {"name": "N"}),
    ({"name": "N", "dataset_id": 9}, {"name": "N", "dataset_ids": "[9]"}),
    ({"name": "N", "dataset_ids": [9]}, {"name": "N"}),
    ({"name": "N", "dataset_id": "9"}, {"name": "N", "dataset_ids": "[]"}),
    ({"name": "N", "app_name": 7}, {"name": "N", "app_name": ""}),
])
def test_an_update_changes_only_what_it_names(srv, db, world, owned, body, changed):
    users, _, _ = world
    before = dict(zip(["name", "file_name", "file_path", "description", "group_id",
                       "dataset_ids", "app_name", "app_icon", "owner_id"], stored_row(db, owned)))
    assert info(update(srv, users["olga"], owned, body)) == OK
    after = dict(zip(before, stored_row(db, owned)))
    assert after == {**before, **changed}
    assert "None" not in after.values()


def test_update_refusals(srv, db, world, owned):
    users, _, _ = world
    before = stored_row(db, owned)
    assert info(update(srv, users["olga"], owned, {"name": 5})) == \
        (400, {"detail": "Report name cannot be empty"})
    # The name is checked before the row is looked up.
    assert info(update(srv, users["olga"], 99999, {"name": ""})) == \
        (400, {"detail": "Report name cannot be empty"})
    assert info(update(srv, users["olga"], 99999, {"name": "x"})) == MISSING
    # Another user's report does not exist for them; a viewer may not manage reports.
    assert info(update(srv, users["otto"], owned, {"name": "x"})) == MISSING
    assert info(update(srv, users["vic"], owned, {"name": "x"})) == FORBIDDEN
    assert info(srv.put(f"/api/reports/{owned}", json={"name": "x"})) == NO_TOKEN
    assert stored_row(db, owned) == before
    # A superuser changes anyone's report.
    assert info(update(srv, users["admin"], owned, {"name": "By admin"})) == OK
    assert stored_row(db, owned)[0] == "By admin"


def grant_everywhere(db, users, report):
    roles = [r[0] for r in db.execute("SELECT id FROM roles WHERE name IN ('viewer', 'operator')")]
    db.executemany("INSERT INTO role_reports(role_id, report_id) VALUES (?, ?)",
                   [(role, report) for role in roles])
    db.execute("INSERT INTO user_reports(user_id, report_id) VALUES (?, ?)",
               (users["vic"]["id"], report))


def grant_count(db, report):
    return db.execute("SELECT (SELECT COUNT(*) FROM role_reports WHERE report_id=?1) + "
                      "(SELECT COUNT(*) FROM user_reports WHERE report_id=?1)",
                      (report,)).fetchone()[0]


def test_a_deletion_removes_grants_row_and_workbook(srv, db, world, owned):
    users, _, _ = world
    grant_everywhere(db, users, owned)
    path = stored_row(db, owned)[2]
    for who in ("otto", "vic"):
        assert info(srv.delete(f"/api/reports/{owned}", headers=users[who]["headers"])) == \
            (MISSING if who == "otto" else FORBIDDEN)
    assert grant_count(db, owned) == 3
    assert info(srv.delete(f"/api/reports/{owned}", headers=users["olga"]["headers"])) == OK
    assert grant_count(db, owned) == 0 and stored_row(db, owned) is None
    assert not os.path.exists(path)
    assert info(srv.delete(f"/api/reports/{owned}", headers=users["olga"]["headers"])) == MISSING


def test_a_failed_deletion_keeps_everything(srv, db, world, owned):
    users, _, _ = world
    grant_everywhere(db, users, owned)
    path = stored_row(db, owned)[2]
    db.execute("CREATE TRIGGER keep_report BEFORE DELETE ON report_templates "
               "BEGIN SELECT RAISE(ABORT, 'refused'); END")
    try:
        r = srv.delete(f"/api/reports/{owned}", headers=users["admin"]["headers"])
        assert r.status_code == 500
    finally:
        db.execute("DROP TRIGGER keep_report")
    assert grant_count(db, owned) == 3 and stored_row(db, owned) is not None
    assert os.path.exists(path)


@pytest.mark.parametrize("stored_path", ["relative/x.xlsx", "/nowhere/x.xlsx", "shared"])
def test_a_deletion_leaves_files_it_does_not_own(srv, db, world, owned, stored_path):
    users, _, _ = world
    path = stored_row(db, owned)[2]
    if stored_path == "shared":
        # Another row names the same workbook: it stays for that row.
        db.execute("INSERT INTO report_templates(name, file_name, file_path) "
                   "VALUES ('twin', 'x.xlsx', ?)", (path,))
    else:
        db.execute("UPDATE report_templates SET file_path=? WHERE id=?", (stored_path, owned))
    assert info(srv.delete(f"/api/reports/{owned}", headers=users["olga"]["headers"])) == OK
    assert stored_row(db, owned) is None
    assert os.path.exists(path)
