"""Report grants of roles and users: read, replaced all or nothing, and what the app then lists."""
import pytest
import requests

from report_setup import account, info

NO_TOKEN = (401, {"detail": "No authentication token provided"})
FORBIDDEN = (403, {"detail": "Insufficient permissions"})
OK = (200, {"success": True})


@pytest.fixture(scope="module")
def world(srv, db):
    users = {"admin": account(srv, db, "admin"), "vic": account(srv, db, "vic", "viewer")}
    db.execute("INSERT INTO report_groups(id, name, sort_order) VALUES (40, 'Grants', 0)")
    reports = []
    for name in ("g1", "g2", "g3"):
        db.execute("INSERT INTO report_templates(name, file_name, file_path, group_id) "
                   "VALUES (?, 'x.xlsx', '/nowhere/x.xlsx', 40)", (name,))
        reports.append(db.execute("SELECT last_insert_rowid()").fetchone()[0])
    roles = {"viewer": db.execute("SELECT id FROM roles WHERE name='viewer'").fetchone()[0]}
    db.execute("INSERT INTO roles(name, display_name, permissions) VALUES ('grantee', 'G', '[]')")
    roles["grantee"] = db.execute("SELECT last_insert_rowid()").fetchone()[0]
    return users, reports, roles


def stored(db, table, column, holder):
    return sorted(r[0] for r in db.execute(
        f"SELECT report_id FROM {table} WHERE {column}=?", (holder,)))


def put(srv, user, path, body):
    return srv.put(path, headers=user["headers"], json=body)


@pytest.fixture
def role_path(world, db):
    _, _, roles = world
    db.execute("DELETE FROM role_reports WHERE role_id=?", (roles["grantee"],))
    return f"/api/admin/roles/{roles['grantee']}/reports"


@pytest.mark.parametrize("body,granted", [
    # Repeats are collapsed wherever they stand; elements that are no integer are skipped.
    (lambda r: {"report_ids": [r[0], r[0], r[1]]}, lambda r: [r[0], r[1]]),
    (lambda r: {"report_ids": [r[0], r[1], r[0]]}, lambda r: [r[0], r[1]]),
    (lambda r: {"report_ids": [str(r[0]), r[1] + 0.5, None, [r[0]], r[2]]}, lambda r: [r[2]]),
    # An absent or malformed list leaves no grants.
    (lambda r: {"report_ids": []}, lambda r: []),
    (lambda r: {"report_ids": "1,2"}, lambda r: []),
    (lambda r: {}, lambda r: []),
    (lambda r: [1, 2], lambda r: []),
])
def test_a_role_replacement_stores_the_list(srv, db, world, role_path, body, granted):
    users, reports, roles = world
    db.execute("INSERT INTO role_reports(role_id, report_id) VALUES (?, ?)",
               (roles["grantee"], reports[2]))
    assert info(put(srv, users["admin"], role_path, body(reports))) == OK
    assert stored(db, "role_reports", "role_id", roles["grantee"]) == sorted(granted(reports))
    r = srv.get(role_path, headers=users["admin"]["headers"])
    assert r.status_code == 200 and list(r.json()) == ["report_ids"]
    assert sorted(r.json()["report_ids"]) == sorted(granted(reports))


def test_a_failed_replacement_changes_nothing(srv, db, world, role_path):
    users, reports, roles = world
    assert info(put(srv, users["admin"], role_path, {"report_ids": reports[:2]})) == OK
    # An id that names no template, anywhere in the list.
    r = put(srv, users["admin"], role_path, {"report_ids": [reports[2], 999999, reports[0]]})
    assert info(r) == (400, {"detail": "Report 999999 not found"})
    assert stored(db, "role_reports", "role_id", roles["grantee"]) == sorted(reports[:2])
    uid = users["vic"]["id"]
    user_path = f"/api/admin/users/{uid}/reports"
    assert info(put(srv, users["admin"], user_path, {"report_ids": [reports[1]]})) == OK
    r = put(srv, users["admin"], user_path, {"report_ids": [reports[0], -5]})
    assert info(r) == (400, {"detail": "Report -5 not found"})
    assert stored(db, "user_reports", "user_id", uid) == [reports[1]]
    # A database failure part-way rolls the deletion back too.
    db.execute("CREATE TRIGGER no_third BEFORE INSERT ON role_reports WHEN NEW.report_id = %d "
               "BEGIN SELECT RAISE(ABORT, 'refused'); END" % reports[2])
    try:
        r = put(srv, users["admin"], role_path, {"report_ids": [reports[1], reports[2]]})
        assert info(r) == (500, {"detail": "Internal server error, please try again later"})
    finally:
        db.execute("DROP TRIGGER no_third")
    assert stored(db, "role_reports", "role_id", roles["grantee"]) == sorted(reports[:2])


def test_user_grants_are_stored_but_the_role_decides_the_listing(srv, db, world):
    users, reports, roles = world
    uid = users["vic"]["id"]
    user_path = f"/api/admin/users/{uid}/reports"
    assert info(put(srv, users["admin"], user_path, {"report_ids": [reports[0], reports[0]]})) == OK
    assert info(srv.get(user_path, headers=users["admin"]["headers"])) == \
        (200, {"report_ids": [reports[0]]})
    viewer_path = f"/api/admin/roles/{roles['viewer']}/reports"
    assert info(put(srv, users["admin"], viewer_path, {"report_ids": [reports[1]]})) == OK
    listing = srv.get("/api/report_groups", headers=users["vic"]["headers"]).json()
    assert [(g["id"], [i["id"] for i in g["reports"]]) for g in listing] == [(40, [reports[1]])]
    assert info(put(srv, users["admin"], viewer_path, {"report_ids": []})) == OK
    assert srv.get("/api/report_groups", headers=users["vic"]["headers"]).json() == []


def test_unknown_holders(srv, world):
    users, reports, _ = world
    admin = users["admin"]
    assert info(srv.get("/api/admin/roles/77777/reports", headers=admin["headers"])) == \
        (404, {"detail": "Role not found"})
    assert info(put(srv, admin, "/api/admin/roles/77777/reports", {"report_ids": [reports[0]]})) \
        == (404, {"detail": "Role not found"})
    # Reading an unknown user's grants finds none; storing grants for one is refused.
    assert info(srv.get("/api/admin/users/77777/reports", headers=admin["headers"])) == \
        (200, {"report_ids": []})
    assert info(put(srv, admin, "/api/admin/users/77777/reports", {"report_ids": []})) == \
        (404, {"detail": "User not found"})


@pytest.mark.parametrize("method,path", [
    ("GET", "/api/admin/roles/{role}/reports"), ("PUT", "/api/admin/roles/{role}/reports"),
    ("GET", "/api/admin/users/{user}/reports"), ("PUT", "/api/admin/users/{user}/reports"),
])
def test_only_a_superuser_reads_or_changes_grants(srv, db, world, method, path):
    users, reports, roles = world
    path = path.format(role=roles["viewer"], user=users["vic"]["id"])
    before = (stored(db, "role_reports", "role_id", roles["viewer"]),
              stored(db, "user_reports", "user_id", users["vic"]["id"]))
    body = {"report_ids": reports}
    r = requests.request(method, srv.url + path, json=body, timeout=30)
    assert info(r) == NO_TOKEN
    r = requests.request(method, srv.url + path, json=body, headers=users["vic"]["headers"],
                         timeout=30)
    assert info(r) == FORBIDDEN
    assert (stored(db, "role_reports", "role_id", roles["viewer"]),
            stored(db, "user_reports", "user_id", users["vic"]["id"])) == before
