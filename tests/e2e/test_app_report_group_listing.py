"""The grouped report list: group order, name order, the role's grants and include_empty."""
import pytest

from report_setup import account

NO_TOKEN = (401, {"detail": "No authentication token provided"})
ITEM_KEYS = ["id", "name", "app_name", "app_icon", "icon", "dataset_id", "description",
             "sort_order"]


@pytest.fixture(scope="module")
def world(srv, db):
    users = {"admin": account(srv, db, "admin"), "viewer": account(srv, db, "viewer", "viewer")}
    db.execute("DELETE FROM report_templates")
    db.execute("DELETE FROM report_groups")
    db.executemany("INSERT INTO report_groups(id, name, sort_order) VALUES (?, ?, ?)",
                   [(10, "Late", 5), (11, "Null", None), (12, "Tie", 0), (13, "Empty", 1)])

    def add(name, group_id, app_name=None, app_icon=None, description=None):
        db.execute("INSERT INTO report_templates(name, file_name, file_path, group_id, app_name, "
                   "app_icon, description) VALUES (?, 'x.xlsx', '/nowhere/x.xlsx', ?, ?, ?, ?)",
                   (name, group_id, app_name, app_icon, description))
        return db.execute("SELECT last_insert_rowid()").fetchone()[0]

    ids = {"apple": add("apple", 11, "", None, None), "Zed": add("Zed", 11, "Zapp", "ic:star", "d"),
           "tie": add("tie", 12), "late": add("late", 10), "orphan": add("orphan", 0)}
    viewer_role = db.execute("SELECT id FROM roles WHERE name='viewer'").fetchone()[0]
    db.execute("DELETE FROM role_reports WHERE role_id=?", (viewer_role,))
    db.executemany("INSERT INTO role_reports(role_id, report_id) VALUES (?, ?)",
                   [(viewer_role, ids["apple"]), (viewer_role, ids["late"])])
    uid = users["viewer"]["id"]
    db.execute("INSERT INTO user_reports(user_id, report_id) VALUES (?, ?)", (uid, ids["tie"]))
    return users, ids


def listing(srv, user, query=""):
    r = srv.get("/api/report_groups" + query, headers=user["headers"])
    assert r.status_code == 200, r.text
    return r.json()


def test_a_superuser_sees_every_grouped_template_in_group_then_name_order(srv, world):
    users, ids = world
    answer = listing(srv, users["admin"])
    assert [(g["id"], g["name"], g["sort_order"]) for g in answer] == [
        (11, "Null", 0), (12, "Tie", 0), (10, "Late", 5)]
    assert all(list(g) == ["id", "name", "sort_order", "reports"] for g in answer)
    null_group = answer[0]["reports"]
    assert all(list(item) == ITEM_KEYS for item in null_group)
    assert [item["name"] for item in null_group] == ["Zed", "apple"]  # byte order
    assert null_group[0] == {"id": ids["Zed"], "name": "Zed", "app_name": "Zapp",
                             "app_icon": "ic:star", "icon": "ic:star", "dataset_id": None,
                             "description": "d", "sort_order": 0}
    assert null_group[1]["app_name"] == "apple" and null_group[1]["icon"] == ""
    assert ids["orphan"] not in [i["id"] for g in answer for i in g["reports"]]


@pytest.mark.parametrize("query,with_empty", [
    ("?include_empty=1", True), ("?include_empty=true", True), ("?include_empty=TRUE", False),
    ("?include_empty=yes", False), ("?include_empty=", False), ("", False)])
def test_empty_groups_only_with_include_empty(srv, world, query, with_empty):
    users, _ = world
    names = [g["name"] for g in listing(srv, users["admin"], query)]
    assert ("Empty" in names) == with_empty
    if with_empty:
        assert names == ["Null", "Tie", "Empty", "Late"]


def test_a_viewer_sees_only_the_grants_of_its_role_whatever_it_sends(srv, world):
    users, ids = world
    for query in ("", "?username=admin"):
        answer = listing(srv, users["viewer"], query)
        assert [(g["name"], [i["id"] for i in g["reports"]]) for g in answer] == [
            ("Null", [ids["apple"]]), ("Late", [ids["late"]])]


def test_refusals(srv, world):
    assert (lambda r: (r.status_code, r.json()))(srv.get("/api/report_groups")) == NO_TOKEN
    bad = {"Authorization": "Bearer nope"}
    r = srv.get("/api/report_groups", headers=bad)
    assert (r.status_code, r.json()) == NO_TOKEN
