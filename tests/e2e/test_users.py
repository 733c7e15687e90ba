"""The user administration of "/api/users": the list, create, update and delete answers, the
superuser flag that follows the role, the guards of the last active Super Administrator, report
grants that block a delete, and what a `user:manage` holder who is no superuser may not do."""
import pytest

from report_setup import account, bearer

USER_KEYS = ["id", "username", "display_name", "role_id", "role_name", "is_active",
             "is_superuser"]
INSUFFICIENT = "Insufficient permissions"
LAST_ADMIN_UPDATE = "Cannot disable or demote the last active Super Administrator"
LAST_ADMIN_DELETE = "Cannot delete the last active Super Administrator"


def detail(r):
    return r.json()["detail"]


def role_id(db, name):
    return db.execute("SELECT id FROM roles WHERE name=?", (name,)).fetchone()[0]


def row(db, user_id):
    return db.execute("SELECT username, display_name, password_hash, role_id, is_active, "
                      "is_superuser FROM users WHERE id=?", (user_id,)).fetchone()


@pytest.fixture(scope="module")
def users(srv, db):
    made = {"admin": account(srv, db, "admin"), "olga": account(srv, db, "olga", "operator"),
            "vic": account(srv, db, "vic", "viewer")}
    db.execute("INSERT INTO roles(name,display_name,permissions) VALUES "
               "('keeper','Account keeper','[\"user:manage\"]')")
    made["manny"] = account(srv, db, "manny", "keeper")
    return made


class Api:
    def __init__(self, srv, user):
        self.srv, self.headers = srv, user["headers"]

    def list(self):
        return self.srv.get("/api/users", headers=self.headers)

    def create(self, **body):
        return self.srv.post("/api/users", headers=self.headers, json=body)

    def update(self, user_id, **body):
        return self.srv.put(f"/api/users/{user_id}", headers=self.headers, json=body)

    def delete(self, user_id):
        return self.srv.delete(f"/api/users/{user_id}", headers=self.headers)


@pytest.fixture(scope="module")
def admin(srv, users):
    return Api(srv, users["admin"])


@pytest.fixture(scope="module")
def manny(srv, users):
    return Api(srv, users["manny"])


def new_user(api, db, name, role="viewer", **extra):
    r = api.create(username=name, password="pw-" + name, role_id=role_id(db, role), **extra)
    assert r.status_code == 200, r.text
    return r.json()["data"]


def login(srv, name, password):
    return srv.post("/api/auth/login", json={"username": name, "password": password})


# ---- access -------------------------------------------------------------------------------------

def test_every_route_needs_a_token_and_user_manage(srv, users):
    routes = [("get", "/api/users"), ("post", "/api/users"), ("put", "/api/users/1"),
              ("delete", "/api/users/1"), ("put", "/api/users/abc")]
    for method, path in routes:
        r = getattr(srv, method)(path, json={})
        assert r.status_code == 401 and detail(r) == "No authentication token provided", path
    for name in ["olga", "vic"]:
        for method, path in routes:
            r = getattr(srv, method)(path, json={}, headers=users[name]["headers"])
            assert r.status_code == 403 and detail(r) == INSUFFICIENT, (name, path)


def test_non_integer_ids_answer_404(admin, srv, users):
    for method in ["put", "delete"]:
        r = getattr(srv, method)("/api/users/abc", json={}, headers=users["admin"]["headers"])
        assert r.status_code == 404


# ---- list and create ----------------------------------------------------------------------------

def test_list(admin, db, users):
    r = admin.list()
    assert r.status_code == 200
    listed = r.json()["data"]
    assert [list(u) for u in listed] == [USER_KEYS] * len(listed)
    assert [u["id"] for u in listed] == sorted(u["id"] for u in listed)
    first = listed[0]
    assert first == {"id": users["admin"]["id"], "username": "admin", "display_name": "admin",
                     "role_id": role_id(db, "admin"), "role_name": "Super Administrator",
                     "is_active": True, "is_superuser": True}
    by_name = {u["username"]: u for u in listed}
    assert by_name["vic"]["role_name"] == "Viewer" and by_name["vic"]["is_superuser"] is False
    assert "password_hash" not in r.text


def test_create_answers_the_new_user_who_can_sign_in(srv, admin, db):
    r = admin.create(username="nina", password="nina-pw", role_id=role_id(db, "operator"),
                     display_name="Nina N", is_active=True, is_superuser=True, extra=1)
    assert r.status_code == 200, r.text
    created = r.json()["data"]
    assert list(created) == USER_KEYS
    assert created == {"id": created["id"], "username": "nina", "display_name": "Nina N",
                       "role_id": role_id(db, "operator"), "role_name": "Operator",
                       "is_active": True, "is_superuser": False}
    stored = row(db, created["id"])
    assert "nina-pw" not in stored[2] and "$" in stored[2]
    assert login(srv, "nina", "nina-pw").status_code == 200


@pytest.mark.parametrize("name,role,extra,display_name,active,superuser", [
    ("u1", "viewer", {}, "u1", 1, 0),
    ("u2", "viewer", {"display_name": ""}, "", 1, 0),
    ("u3", "viewer", {"display_name": 5}, "u3", 1, 0),
    ("u4", "viewer", {"is_active": 1}, "u4", 1, 0),
    ("u5", "viewer", {"is_active": False}, "u5", 0, 0),
    ("u6", "admin", {"is_superuser": False}, "u6", 1, 1),
    ("u7", "operator", {"is_superuser": True}, "u7", 1, 0),
    ("", "viewer", {}, "", 1, 0),
])
def test_create_defaults(admin, db, name, role, extra, display_name, active, superuser):
    created = new_user(admin, db, name, role, **extra)
    assert row(db, created["id"])[1] == display_name
    assert row(db, created["id"])[4:] == (active, superuser)
    assert created["is_superuser"] is bool(superuser)


@pytest.mark.parametrize("body,text", [
    ({"username": "vic", "password": ""}, "Username already exists"),
    ({"username": "fresh", "password": "x"}, "Role not found"),
    ({"username": "fresh", "password": "x", "role_id": 2.5}, "Role not found"),
    ({"username": "fresh", "password": "x", "role_id": "2"}, "Role not found"),
    ({"username": "fresh", "password": "x", "role_id": 99999}, "Role not found"),
    ({"username": "fresh", "role_id": "viewer"}, "Password cannot be empty"),
    ({"username": "fresh", "password": 123, "role_id": "viewer"}, "Password cannot be empty"),
    ({"username": "f" * 151, "password": "x", "role_id": "viewer"},
     "Username is too long (at most 150 bytes)"),
    ({"username": "fresh", "password": "x" * 1025, "role_id": "viewer"},
     "Password is too long (at most 1024 bytes)"),
])
def test_create_refusals(admin, db, body, text):
    if body.get("role_id") == "viewer":
        body = {**body, "role_id": role_id(db, "viewer")}
    count = db.execute("SELECT COUNT(*) FROM users").fetchone()[0]
    r = admin.create(**body)
    assert r.status_code == 400 and detail(r) == text
    assert db.execute("SELECT COUNT(*) FROM users").fetchone()[0] == count


def test_bad_json_is_refused(srv, users, db):
    r = srv.post("/api/users", data=b"{", headers=users["admin"]["headers"])
    assert r.status_code == 400


# ---- update -------------------------------------------------------------------------------------

def test_update_answers_the_changed_user(srv, admin, db):
    user = new_user(admin, db, "upd")
    r = admin.update(user["id"], display_name="Up D", is_active=False, username="renamed",
                     role_id=role_id(db, "operator"))
    assert r.status_code == 200, r.text
    assert r.json() == {"data": {**user, "display_name": "Up D", "is_active": False,
                                 "role_id": role_id(db, "operator"), "role_name": "Operator"}}
    assert row(db, user["id"])[0] == "upd"


def test_update_of_the_password(srv, admin, db):
    user = new_user(admin, db, "pwd")
    before = row(db, user["id"])[2]
    assert admin.update(user["id"], password="").status_code == 200
    assert row(db, user["id"])[2] == before
    assert admin.update(user["id"], password="pw-pwd").status_code == 200
    after = row(db, user["id"])[2]
    assert after != before and after.split("$")[0] != before.split("$")[0]
    assert admin.update(user["id"], password="new-pw").status_code == 200
    assert login(srv, "pwd", "new-pw").status_code == 200
    assert login(srv, "pwd", "pw-pwd").status_code == 401
    r = admin.update(user["id"], password="p" * 1025)
    assert r.status_code == 400 and detail(r) == "Password is too long (at most 1024 bytes)"
    assert login(srv, "pwd", "new-pw").status_code == 200


@pytest.mark.parametrize("value,stored", [(None, ""), (5, "5"), ("", ""), ("  x ", "  x ")])
def test_update_display_names_stay_readable(srv, admin, db, value, stored):
    user = new_user(admin, db, f"dn{len(str(value))}{type(value).__name__}")
    r = admin.update(user["id"], display_name=value)
    assert r.status_code == 200 and r.json()["data"]["display_name"] == stored
    assert row(db, user["id"])[1] == stored
    assert login(srv, user["username"], "pw-" + user["username"]).status_code == 200


def test_the_flag_follows_the_role(admin, db):
    user = new_user(admin, db, "flag")
    db.execute("UPDATE users SET is_superuser=1 WHERE id=?", (user["id"],))
    r = admin.update(user["id"])
    assert r.status_code == 200 and r.json()["data"]["is_superuser"] is False
    r = admin.update(user["id"], role_id=role_id(db, "admin"), is_superuser=False)
    assert r.json()["data"]["is_superuser"] is True and row(db, user["id"])[5] == 1
    r = admin.update(user["id"], role_id=role_id(db, "viewer"))
    assert r.json()["data"]["is_superuser"] is False and row(db, user["id"])[5] == 0


def test_update_refusals(admin, db):
    user = new_user(admin, db, "refused")
    before = row(db, user["id"])
    r = admin.update(user["id"], role_id=99999, display_name="changed")
    assert r.status_code == 400 and detail(r) == "Role not found"
    assert row(db, user["id"]) == before
    r = admin.update(99999, display_name="x")
    assert r.status_code == 404 and detail(r) == "User not found"


def test_a_disabled_account_loses_its_token(srv, admin, db):
    user = new_user(admin, db, "gone")
    token = login(srv, "gone", "pw-gone").json()["token"]
    assert srv.get("/api/auth/me", headers=bearer(token)).status_code == 200
    assert admin.update(user["id"], is_active=False).json()["data"]["is_active"] is False
    r = srv.get("/api/auth/me", headers=bearer(token))
    assert r.status_code == 401 and detail(r) == "User not found or disabled"
    # Approval gives it back.
    assert admin.update(user["id"], is_active=True).status_code == 200
    assert srv.get("/api/auth/me", headers=bearer(token)).status_code == 200


# ---- the last active Super Administrator --------------------------------------------------------

@pytest.fixture
def sole_admin(db, users):
    """The first account is the only active user of the role "admin"."""
    admin_role = role_id(db, "admin")
    db.execute("UPDATE users SET is_active=0 WHERE role_id=? AND id<>?",
               (admin_role, users["admin"]["id"]))
    return users["admin"]["id"]


def test_the_last_active_admin_cannot_be_disabled_or_demoted(admin, db, sole_admin):
    before = row(db, sole_admin)
    for body in [{"is_active": False}, {"role_id": role_id(db, "viewer")},
                 {"role_id": role_id(db, "operator"), "is_active": True}]:
        r = admin.update(sole_admin, display_name="changed", **body)
        assert r.status_code == 400 and detail(r) == LAST_ADMIN_UPDATE, body
    assert row(db, sole_admin) == before
    assert admin.update(sole_admin, is_active=True).status_code == 200
    assert admin.update(sole_admin, is_active="no").status_code == 200
    r = admin.delete(sole_admin)
    assert r.status_code == 400 and detail(r) == "Built-in administrator cannot be deleted"


def test_a_flag_without_the_role_does_not_count(admin, db, sole_admin):
    other = new_user(admin, db, "flagonly", "operator")
    db.execute("UPDATE users SET is_superuser=1 WHERE id=?", (other["id"],))
    r = admin.update(sole_admin, is_active=False)
    assert r.status_code == 400 and detail(r) == LAST_ADMIN_UPDATE


def test_the_role_without_the_flag_is_no_stand_in(admin, db, sole_admin):
    """An active user of the role "admin" whose flag is clear passes no check, so demoting the
    last flagged one would leave the server without a superuser."""
    flagged = [r[0] for r in db.execute("SELECT id FROM users WHERE is_active=1 AND "
                                        "is_superuser=1 AND id<>?", (sole_admin,))]
    db.executemany("UPDATE users SET is_active=0 WHERE id=?", [(i,) for i in flagged])
    stand_in = db.execute("INSERT INTO users(username, role_id, is_superuser) VALUES "
                          "('roleonly', ?, 0) RETURNING id", (role_id(db, "admin"),)).fetchone()[0]
    before = row(db, sole_admin)
    try:
        r = admin.update(sole_admin, role_id=role_id(db, "viewer"))
        assert r.status_code == 400 and detail(r) == LAST_ADMIN_UPDATE
        assert row(db, sole_admin) == before
    finally:
        db.execute("UPDATE users SET role_id=?, is_active=?, is_superuser=? WHERE id=?",
                   (before[3], before[4], before[5], sole_admin))
        db.execute("DELETE FROM users WHERE id=?", (stand_in,))
        db.executemany("UPDATE users SET is_active=1 WHERE id=?", [(i,) for i in flagged])


def test_a_second_admin_lifts_the_guard(srv, admin, db, sole_admin):
    second = new_user(admin, db, "second", "admin")
    r = admin.update(second["id"], role_id=role_id(db, "viewer"))
    assert r.status_code == 200 and r.json()["data"]["is_superuser"] is False
    admin.update(second["id"], role_id=role_id(db, "admin"))
    # With two active admins, the second may go; then the first is the last again.
    r = admin.delete(second["id"])
    assert r.status_code == 200 and r.json() == {"message": "Deleted successfully"}
    assert row(db, second["id"]) is None
    third = new_user(admin, db, "third", "admin")
    as_third = Api(srv, {"headers": bearer(login(srv, "third", "pw-third").json()["token"])})
    db.execute("UPDATE users SET is_active=0 WHERE id=?", (sole_admin,))
    try:
        r = as_third.delete(third["id"])
        assert r.status_code == 400 and detail(r) == LAST_ADMIN_DELETE
        r = as_third.update(third["id"], is_active=False)
        assert r.status_code == 400 and detail(r) == LAST_ADMIN_UPDATE
    finally:
        db.execute("UPDATE users SET is_active=1 WHERE id=?", (sole_admin,))
    assert admin.delete(third["id"]).status_code == 200


def test_an_inactive_admin_is_deleted_without_counting(admin, db, sole_admin):
    idle = new_user(admin, db, "idle", "admin", is_active=False)
    assert admin.update(idle["id"], display_name="still idle").status_code == 200
    assert admin.delete(idle["id"]).status_code == 200


# ---- delete -------------------------------------------------------------------------------------

def test_delete(admin, db):
    user = new_user(admin, db, "todelete")
    assert admin.delete(user["id"]).json() == {"message": "Deleted successfully"}
    assert row(db, user["id"]) is None
    r = admin.delete(user["id"])
    assert r.status_code == 404 and detail(r) == "User not found"


def test_the_account_named_admin_is_never_deleted(srv, admin, db, users):
    boss = new_user(admin, db, "boss", "admin")
    boss_api = Api(srv, {"headers": bearer(login(srv, "boss", "pw-boss").json()["token"])})
    first = users["admin"]["id"]
    for state in ["UPDATE users SET is_active=0 WHERE id=?",
                  "UPDATE users SET role_id=(SELECT id FROM roles WHERE name='viewer') WHERE id=?"]:
        db.execute(state, (first,))
        r = boss_api.delete(first)
        assert r.status_code == 400 and detail(r) == "Built-in administrator cannot be deleted"
    db.execute("UPDATE users SET is_active=1, role_id=? WHERE id=?", (role_id(db, "admin"), first))
    assert row(db, first) is not None
    assert admin.delete(boss["id"]).status_code == 200


def test_report_grants_block_a_delete(admin, db):
    user = new_user(admin, db, "granted")
    for _ in range(2):
        other = db.execute("INSERT INTO report_templates(name,file_name,file_path) "
                           "VALUES ('t','t.txt','/nowhere/t.txt') RETURNING id").fetchone()[0]
        db.execute("INSERT INTO user_reports(user_id,report_id) VALUES (?,?)",
                   (user["id"], other))
    r = admin.delete(user["id"])
    assert r.status_code == 400
    assert detail(r) == "This user still has 2 report grants. Remove them first."
    assert row(db, user["id"]) is not None
    assert db.execute("SELECT COUNT(*) FROM user_reports WHERE user_id=?",
                      (user["id"],)).fetchone()[0] == 2
    db.execute("DELETE FROM user_reports WHERE user_id=?", (user["id"],))
    assert admin.delete(user["id"]).status_code == 200


# ---- a user:manage holder who is no superuser ---------------------------------------------------

def test_a_manager_runs_ordinary_accounts(srv, manny, db):
    pending = srv.post("/api/auth/register", json={"username": "pend", "password": "pend-pw"})
    assert pending.json()["needs_approval"] is True
    pend_id = db.execute("SELECT id FROM users WHERE username='pend'").fetchone()[0]
    assert login(srv, "pend", "pend-pw").status_code != 200
    r = manny.update(pend_id, is_active=True, role_id=role_id(db, "operator"))
    assert r.status_code == 200 and r.json()["data"]["is_active"] is True
    assert login(srv, "pend", "pend-pw").status_code == 200
    created = new_user(manny, db, "by_manny", "operator")
    assert manny.update(created["id"], password="other-pw").status_code == 200
    assert manny.delete(created["id"]).status_code == 200
    assert manny.list().status_code == 200


def test_a_manager_never_makes_or_touches_a_superuser(srv, manny, admin, db, users):
    admin_role = role_id(db, "admin")
    count = db.execute("SELECT COUNT(*) FROM users").fetchone()[0]
    r = manny.create(username="sneaky", password="x", role_id=admin_role)
    assert r.status_code == 403 and detail(r) == INSUFFICIENT
    assert db.execute("SELECT COUNT(*) FROM users").fetchone()[0] == count

    viewer = new_user(admin, db, "plain")
    before = row(db, viewer["id"])
    r = manny.update(viewer["id"], role_id=admin_role)
    assert r.status_code == 403 and detail(r) == INSUFFICIENT
    assert row(db, viewer["id"]) == before

    deputy = new_user(admin, db, "deputy", "admin")
    flagged = new_user(admin, db, "flagged", "operator")
    db.execute("UPDATE users SET is_superuser=1 WHERE id=?", (flagged["id"],))
    for target in [deputy["id"], flagged["id"], users["admin"]["id"]]:
        before = row(db, target)
        for body in [{"password": "taken-over"}, {"is_active": False},
                     {"display_name": "renamed"}, {"role_id": role_id(db, "viewer")}, {}]:
            r = manny.update(target, **body)
            assert r.status_code == 403 and detail(r) == INSUFFICIENT, (target, body)
        r = manny.delete(target)
        assert r.status_code == 403 and detail(r) == INSUFFICIENT
        assert row(db, target) == before
    # The superuser may.
    assert admin.update(deputy["id"], role_id=role_id(db, "viewer")).status_code == 200
    assert admin.delete(deputy["id"]).status_code == 200
