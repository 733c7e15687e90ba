"""The app's flat report list (by the grants of the caller's role) and the download of
generated reports."""
import io
import json
import urllib.parse

import openpyxl
import pytest

from report_setup import account, create_sales_source, info, make_sales_db, upload, xlsx_bytes

ITEM_KEYS = ["id", "group_id", "name", "icon", "dataset_id", "description", "sort_order",
             "app_name", "app_icon", "group_name", "dataset_name"]
GONE = (404, {"detail": "File not found or expired"})


@pytest.fixture(scope="module")
def users(srv, db):
    return {"admin": account(srv, db, "admin"), "olga": account(srv, db, "olga", "operator"),
            "otto": account(srv, db, "otto", "operator"),
            "vic": account(srv, db, "vic", "viewer")}


def add_template(db, name, group_id, dataset_ids="[]", app_name="", app_icon=""):
    db.execute("INSERT INTO report_templates(name, file_name, file_path, group_id, dataset_ids, "
               "app_name, app_icon, description) VALUES (?, 'x.xlsx', '/nowhere/x.xlsx', ?, ?, ?, "
               "?, 'about')", (name, group_id, dataset_ids, app_name, app_icon))
    return db.execute("SELECT last_insert_rowid()").fetchone()[0]


@pytest.fixture(scope="module")
def catalogue(srv, db, users):
    db.execute("INSERT INTO report_groups(id, name, sort_order) VALUES (2, 'Two', 0)")
    made = {
        # Dataset ids that name no dataset (the seeded demo datasets hold the low ones).
        "b": add_template(db, "b", 2, "[907, 3]", app_icon="ic:chart"),
        "A": add_template(db, "A", 2, "[]", app_name="Ayy"),
        "zero": add_template(db, "zero", 0, "not json"),
        "lost": add_template(db, "lost", 99, '["907"]'),
        "nul": add_template(db, "nul", 0, None),
    }
    db.execute("UPDATE report_templates SET dataset_ids=NULL WHERE id=?", (made["nul"],))
    viewer_role = db.execute("SELECT id FROM roles WHERE name='viewer'").fetchone()[0]
    db.execute("INSERT INTO role_reports(role_id, report_id) VALUES (?, ?)",
               (viewer_role, made["b"]))
    # A grant to the user alone grants nothing.
    db.execute("INSERT INTO user_reports(user_id, report_id) VALUES (?, ?)",
               (users["vic"]["id"], made["A"]))
    return made


def listing(srv, user):
    r = srv.get("/api/reports", headers=user["headers"])
    assert r.status_code == 200 and r.headers["Content-Type"] == "application/json"
    return r.json()


def test_a_superuser_sees_every_template_in_group_and_name_order(srv, users, catalogue):
    items = listing(srv, users["admin"])
    assert all(list(item) == ITEM_KEYS for item in items)
    # The demo templates of a fresh server are listed too; these are the ones made here.
    ours = [item for item in items if item["id"] in catalogue.values()]
    by_name = {item["name"]: item for item in ours}
    assert [item["name"] for item in ours] == ["nul", "zero", "A", "b", "lost"]
    assert by_name["b"] == {"id": catalogue["b"], "group_id": 2, "name": "b", "icon": "ic:chart",
                            "dataset_id": 907, "description": "about", "sort_order": 0,
                            "app_name": "", "app_icon": "ic:chart", "group_name": "Two",
                            "dataset_name": ""}
    assert by_name["A"]["app_name"] == "Ayy" and by_name["A"]["dataset_id"] is None
    # Text that is no list of ids, or a NULL, gives no dataset; a lost group no group name.
    assert [by_name[n]["dataset_id"] for n in ("zero", "lost", "nul")] == [None, None, None]
    assert (by_name["lost"]["group_id"], by_name["lost"]["group_name"]) == (99, "")


def test_a_viewer_sees_what_the_role_grants(srv, users, catalogue):
    assert [item["id"] for item in listing(srv, users["vic"])] == [catalogue["b"]]
    # A role without grants sees nothing.
    assert listing(srv, users["olga"]) == []


@pytest.fixture(scope="module")
def output(srv, users, tmp_path_factory):
    """One workbook run by olga, and the download address of its output."""
    olga = users["olga"]["headers"]
    sales_db = tmp_path_factory.mktemp("sales") / "sales.db"
    make_sales_db(sales_db)
    create_sales_source(srv, olga, sales_db)
    r = upload(srv, olga, "Sales", "Sales.xlsx", xlsx_bytes())
    assert r.status_code == 200, r.text
    r = srv.post("/api/reports/run", headers=olga,
                 json={"template_id": r.json()["data"]["id"], "param_values": {"year": 2024}})
    assert r.status_code == 200, r.text
    return r.json()["data"]["file_name"]


def test_the_runner_and_a_superuser_download_the_output(srv, users, output):
    url = "/api/app/reports/download/" + urllib.parse.quote(output)
    for who in ("olga", "admin"):
        r = srv.get(url, headers=users[who]["headers"])
        assert r.status_code == 200
        assert r.headers["Content-Type"] == \
            "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"
        assert r.headers["Content-Disposition"].startswith(f'attachment; filename="{output}"')
        sheet = openpyxl.load_workbook(io.BytesIO(r.content)).active
        assert sheet["A1"].value == "Sales 2024"
    # Someone else is told the file does not exist.
    assert info(srv.get(url, headers=users["otto"]["headers"])) == GONE
    assert srv.get(url).status_code == 401


@pytest.mark.parametrize("name", ["missing.xlsx", "..%2F..%2Ftabulon.db", "..%5Ctabulon.db",
                                  "%2E%2E"])
def test_download_names_stay_inside_the_reports_folder(srv, users, name):
    r = srv.get("/api/app/reports/download/" + name, headers=users["admin"]["headers"])
    assert info(r) == GONE


def test_a_failing_list_answers_the_generic_error(srv, db, users, catalogue):
    db.execute("ALTER TABLE report_templates RENAME TO report_templates_away")
    try:
        r = srv.get("/api/reports", headers=users["admin"]["headers"])
        assert info(r) == (500, {"detail": "Internal server error, please try again later"})
    finally:
        db.execute("ALTER TABLE report_templates_away RENAME TO report_templates")
