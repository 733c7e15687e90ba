"""The app's administration of users: the list, creation with the default password and the
least-privileged role, updates that keep what they leave out, the last superuser kept,
deletion with the grants and the password reset."""
import sqlite3

import pytest

from app_admin_calls import call, caller, users  # noqa: F401 (fixtures)
from conftest import start_server
from report_setup import account

DEFAULT_PASSWORD = "app-default-Pw1"
ITEM_KEYS = ["id", "username", "display_name", "phone", "department", "is_admin", "role_id",
             "role_name", "created_at"]
OK = (200, {"success": True})
NOT_FOUND = (404, {"detail": "User not found"})
NO_ROLE = (400, {"detail": "Role not found"})
LAST_DEMOTE = (400, {"detail": "Cannot disable or demote the last active Super Administrator"})
LAST_DELETE = (400, {"detail": "Cannot delete the last active Super Administrator"})


@pytest.fixture(scope="module")
def srv(tmp_path_factory):
    s = start_server(tmp_path_factory.mktemp("app2_admin_users"),
                     env={"TBN_APP_DEFAULT_PASSWORD": DEFAULT_PASSWORD})
    yield s
    s.stop()


def role_id(db, name):
    return db.execute("SELECT id FROM roles WHERE name=?", (name,)).fetchone()[0]


def row(db, username):
    return db.execute("SELECT id, display_name, role_id, is_superuser, is_active FROM users "
                      "WHERE username=?", (username,)).fetchone()


def signs_in(srv, username, password):
    r = srv.post("/api/login", json={"username": username, "password": password})
    return r.status_code == 200 and r.json().get("success") is True


def create(call, **body):
    assert call("POST", "/api/admin/users", body) == OK


def test_the_list_shows_every_user_without_secrets(srv, users, call, db):
    create(call, username="lister", password="pw", display_name="Lee", is_admin=True)
    db.execute("INSERT INTO roles(name, display_name) VALUES ('blank', '')")
    db.execute("INSERT INTO roles(name, display_name) VALUES ('unnamed', NULL)")
    db.execute("INSERT INTO users(username, role_id, is_active) VALUES ('waiting', ?, 0)",
               (role_id(db, "blank"),))
    db.execute("INSERT INTO users(username, role_id) VALUES ('plain', ?)", (role_id(db, "unnamed"),))
    db.execute("INSERT INTO users(username, role_id) VALUES ('orphan', 999999)")
    status, listed = call("GET", "/api/admin/users")
    assert status == 200 and all(list(item) == ITEM_KEYS for item in listed)
    assert [u["id"] for u in listed] == sorted(u["id"] for u in listed)
    by_name = {u["username"]: u for u in listed}
    lister = by_name["lister"]
    created_at = db.execute("SELECT created_at FROM users WHERE username='lister'").fetchone()[0]
    assert lister == {"id": row(db, "lister")[0], "username": "lister", "display_name": "Lee",
                      "phone": "", "department": "", "is_admin": 1,
                      "role_id": role_id(db, "viewer"), "role_name": "Viewer",
                      "created_at": created_at}
    assert by_name["viewer"]["is_admin"] == 0
    # An empty display name stays empty; only a missing one falls back to the role's name.
    assert [by_name[n]["role_name"] for n in ("waiting", "plain", "orphan")] == \
        ["", "unnamed", ""]
    text = srv.get("/api/admin/users", headers=users["admin"]["headers"]).text
    assert "password" not in text and "is_active" not in text


def test_creation_defaults_to_the_viewer_role_and_the_default_password(srv, call, db):
    create(call, username="fresh")
    _, display, role, superuser, active = row(db, "fresh")
    assert (display, role, superuser, active) == ("", role_id(db, "viewer"), 0, 1)
    assert signs_in(srv, "fresh", DEFAULT_PASSWORD)
    create(call, username="chosen", password="own-pw", role_id=role_id(db, "operator"),
           display_name=None, is_admin=1)
    assert row(db, "chosen")[1:4] == ("", role_id(db, "operator"), 0)
    assert signs_in(srv, "chosen", "own-pw") and not signs_in(srv, "chosen", DEFAULT_PASSWORD)
    create(call, username="boss", password="b", is_admin=True, role_id="1")
    assert row(db, "boss")[2:4] == (role_id(db, "viewer"), 1)


@pytest.mark.parametrize("body,answer", [
    ({"username": "admin", "password": "x"}, (400, {"detail": "Username already exists"})),
    ({"username": "x1", "role_id": 999999}, NO_ROLE),
    ({"username": "x2", "password": ""}, (400, {"detail": "Password cannot be empty"})),
    ({"username": "x3", "password": "p" * 1025},
     (400, {"detail": "Password is too long (at most 1024 bytes)"})),
    ({"username": "u" * 151}, (400, {"detail": "Username is too long (at most 150 bytes)"})),
])
def test_creation_refusals_create_nothing(call, db, body, answer):
    before = db.execute("SELECT COUNT(*) FROM users").fetchone()[0]
    assert call("POST", "/api/admin/users", body) == answer
    assert db.execute("SELECT COUNT(*) FROM users").fetchone()[0] == before


def test_names_that_differ_in_case_are_different_users(call, db):
    create(call, username="Casey", password="a")
    create(call, username="casey", password="b")
    assert row(db, "Casey")[0] != row(db, "casey")[0]


# Each step starts where the one before it left "dee", so any step can run alone.
UPDATE_STEPS = [
    ({}, ("Dee", "viewer", 1)),
    ({"role_id": "operator"}, ("Dee", "operator", 1)),
    ({"display_name": None, "is_admin": None}, ("Dee", "operator", 1)),
    ({"display_name": "Di", "password": "ignored"}, ("Di", "operator", 1)),
    ({"display_name": 5}, ("", "operator", 1)),
    ({"is_admin": False}, ("", "operator", 0)),
    ({"is_admin": True, "role_id": "viewer"}, ("", "viewer", 1)),
    ({"is_admin": 1}, ("", "viewer", 0)),
]


@pytest.mark.parametrize("step", range(len(UPDATE_STEPS)))
def test_updates_keep_what_they_leave_out(srv, call, db, step):
    body, expected = UPDATE_STEPS[step]
    if row(db, "dee") is None:
        create(call, username="dee", password="dee-pw", display_name="Dee", is_admin=True)
    start = UPDATE_STEPS[step - 1][1] if step else ("Dee", "viewer", 1)
    db.execute("UPDATE users SET display_name=?, role_id=?, is_superuser=? WHERE username='dee'",
               (start[0], role_id(db, start[1]), start[2]))
    if isinstance(body.get("role_id"), str):
        body = {**body, "role_id": role_id(db, body["role_id"])}
    uid = row(db, "dee")[0]
    assert call("PUT", f"/api/admin/users/{uid}", body) == OK
    display, role, superuser = row(db, "dee")[1:4]
    assert (display, role, superuser) == \
        (expected[0], role_id(db, expected[1]), expected[2])
    assert signs_in(srv, "dee", "dee-pw")


def test_update_refusals_change_nothing(call, db):
    create(call, username="stays", password="s", display_name="Same")
    uid, *before = row(db, "stays")
    assert call("PUT", f"/api/admin/users/{uid}", {"role_id": 999999, "display_name": "New"}) == \
        NO_ROLE
    assert list(row(db, "stays")[1:]) == before
    assert call("PUT", "/api/admin/users/999999", {}) == NOT_FOUND
    assert call("DELETE", "/api/admin/users/999999") == NOT_FOUND
    assert call("PUT", "/api/admin/users/999999/reset_password") == NOT_FOUND


def test_the_last_active_superuser_is_kept(tmp_path):
    s = start_server(tmp_path, env={"TBN_APP_DEFAULT_PASSWORD": DEFAULT_PASSWORD})
    try:
        db = sqlite3.connect(s.data_dir / "tabulon.db", isolation_level=None)
        people = {"admin": account(s, db, "admin")}
        call = caller(s, people)
        admin = people["admin"]["id"]
        assert db.execute("SELECT COUNT(*) FROM users WHERE is_superuser=1").fetchone() == (1,)
        # An inactive superuser is no stand-in.
        db.execute("INSERT INTO users(username, role_id, is_superuser, is_active) "
                   "VALUES ('dormant', 1, 1, 0)")
        assert call("PUT", f"/api/admin/users/{admin}", {"is_admin": False}) == LAST_DEMOTE
        assert call("DELETE", f"/api/admin/users/{admin}") == LAST_DELETE
        assert row(db, "admin")[3:] == (1, 1)
        # Keeping the flag while changing the rest is no demotion.
        assert call("PUT", f"/api/admin/users/{admin}", {"display_name": "Ad"}) == OK
        assert call("POST", "/api/admin/users", {"username": "second", "password": "p",
                                                  "is_admin": True}) == OK
        token = s.post("/api/login", json={"username": "second", "password": "p"}).json()["token"]
        people["second"] = {"headers": {"Authorization": "Bearer " + token}}
        second = row(db, "second")[0]
        assert call("PUT", f"/api/admin/users/{admin}", {"is_admin": False}, who="second") == OK
        assert call("DELETE", f"/api/admin/users/{second}", who="second") == LAST_DELETE
        assert call("PUT", f"/api/admin/users/{second}", {"is_admin": False}, who="second") == \
            LAST_DEMOTE
        assert row(db, "second")[3:] == (1, 1)
        db.close()
    finally:
        s.stop()


def test_deletion_takes_the_grants_and_frees_the_name(srv, call, db):
    create(call, username="leaver", password="l")
    uid = row(db, "leaver")[0]
    db.execute("INSERT INTO report_templates(name, file_name, file_path) VALUES ('t', 't.txt', '/t')")
    template = db.execute("SELECT MAX(id) FROM report_templates").fetchone()[0]
    db.execute("INSERT INTO user_reports(user_id, report_id) VALUES (?, ?)", (uid, template))
    assert call("DELETE", f"/api/admin/users/{uid}") == OK
    assert row(db, "leaver") is None
    assert db.execute("SELECT COUNT(*) FROM user_reports WHERE user_id=?", (uid,)).fetchone() == (0,)
    create(call, username="leaver", password="again")
    assert signs_in(srv, "leaver", "again")


def test_a_reset_gives_the_default_password(srv, call, db):
    create(call, username="forgetful", password="lost")
    uid = row(db, "forgetful")[0]
    assert call("PUT", f"/api/admin/users/{uid}/reset_password") == OK
    assert signs_in(srv, "forgetful", DEFAULT_PASSWORD) and not signs_in(srv, "forgetful", "lost")
    assert DEFAULT_PASSWORD not in srv.stdout_text() + srv.stderr_text()


def test_without_a_default_password_only_sent_ones_are_taken(tmp_path):
    s = start_server(tmp_path)
    try:
        db = sqlite3.connect(s.data_dir / "tabulon.db", isolation_level=None)
        call = caller(s, {"admin": account(s, db, "admin")})
        refused = (400, {"detail": "No default password is configured"})
        before = db.execute("SELECT COUNT(*) FROM users").fetchone()[0]
        assert call("POST", "/api/admin/users", {"username": "nopw"}) == refused
        assert call("POST", "/api/admin/users", {"username": "nopw", "password": 5}) == refused
        assert db.execute("SELECT COUNT(*) FROM users").fetchone()[0] == before
        assert call("POST", "/api/admin/users", {"username": "withpw", "password": "w"}) == OK
        uid = row(db, "withpw")[0]
        hash_before = db.execute("SELECT password_hash FROM users WHERE id=?", (uid,)).fetchone()
        assert call("PUT", f"/api/admin/users/{uid}/reset_password") == refused
        assert db.execute("SELECT password_hash FROM users WHERE id=?", (uid,)).fetchone() == \
            hash_before
        db.close()
    finally:
        s.stop()
