"""The app's sign-in, profile and password change."""
import pytest

from report_setup import account, bearer, info

BAD_LOGIN = (401, {"detail": "Invalid username or password"})


@pytest.fixture(scope="module")
def users(srv, db):
    made = {"admin": account(srv, db, "admin"), "ann": account(srv, db, "ann", "viewer"),
            "bob": account(srv, db, "bob", "viewer")}
    db.execute("UPDATE users SET display_name='Ann A' WHERE username='ann'")
    return made


def login(srv, username, password):
    return srv.post("/api/login", json={"username": username, "password": password})


def test_sign_in_answers_the_token_and_the_user(srv, db, users):
    r = login(srv, "ann", "pw-ann")
    body = r.json()
    assert r.status_code == 200 and list(body) == ["success", "token", "user"]
    assert body["success"] is True
    assert body["user"] == {"id": users["ann"]["id"], "username": "ann", "display_name": "Ann A",
                            "phone": "", "department": "", "is_admin": False}
    assert list(body["user"]) == ["id", "username", "display_name", "phone", "department",
                                  "is_admin"]
    assert srv.get("/api/messages", headers=bearer(body["token"])).status_code == 200
    assert login(srv, "admin", "pw-admin").json()["user"]["is_admin"] is True


@pytest.mark.parametrize("body", [
    {"username": "nobody", "password": "x"},
    {"username": "ann", "password": "wrong"},
    {"username": "ANN", "password": "pw-ann"},
    {},
    {"username": 5, "password": ["pw-ann"]},
    [1, 2],
])
def test_sign_in_refusals_do_not_tell_which_part_was_wrong(srv, users, body):
    assert info(srv.post("/api/login", json=body)) == BAD_LOGIN


def test_a_disabled_account_is_told_so_only_with_the_right_password(srv, db, users):
    account(srv, db, "carl", "viewer")
    db.execute("UPDATE users SET is_active=0 WHERE username='carl'")
    assert info(login(srv, "carl", "pw-carl")) == (400, {"detail": "Account is disabled"})
    assert info(login(srv, "carl", "wrong")) == BAD_LOGIN


def test_profile_is_the_callers_own(srv, users):
    headers = users["ann"]["headers"]
    own = srv.get("/api/user/profile", headers=headers)
    assert own.status_code == 200
    assert own.json() == {"id": users["ann"]["id"], "username": "ann", "display_name": "Ann A",
                          "phone": "", "department": "", "is_admin": False}
    assert srv.get("/api/user/profile?username=ann", headers=headers).json() == own.json()
    for other in ("bob", "Ann"):
        r = srv.get(f"/api/user/profile?username={other}", headers=headers)
        assert info(r) == (403, {"detail": "Insufficient permissions"})


def test_profile_update_stores_the_text_as_sent(srv, db, users):
    headers = users["bob"]["headers"]
    r = srv.put("/api/user/profile", headers=headers, json={"display_name": "  Bob  "})
    assert info(r) == (200, {"success": True})
    assert db.execute("SELECT display_name FROM users WHERE username='bob'").fetchone() == ("  Bob  ",)
    # Without a display name the name becomes empty.
    assert info(srv.put("/api/user/profile", headers=headers, json={})) == (200, {"success": True})
    assert db.execute("SELECT display_name FROM users WHERE username='bob'").fetchone() == ("",)
    r = srv.put("/api/user/profile", headers=headers, json={"username": "ann", "display_name": "x"})
    assert info(r) == (403, {"detail": "Insufficient permissions"})
    assert db.execute("SELECT display_name FROM users WHERE username='ann'").fetchone() == ("Ann A",)


def test_password_change(srv, db, users):
    made = account(srv, db, "dora", "viewer")
    headers = made["headers"]
    cases = [
        ({"old_password": "wrong", "new_password": "n1"},
         (400, {"detail": "Current password is incorrect"})),
        ({"old_password": "pw-dora"}, (400, {"detail": "Password cannot be empty"})),
        ({"old_password": "pw-dora", "new_password": ""},
         (400, {"detail": "Password cannot be empty"})),
        ({"old_password": "pw-dora", "new_password": "n" * 1025},
         (400, {"detail": "Password is too long (at most 1024 bytes)"})),
        ({"username": "ann", "old_password": "pw-ann", "new_password": "n1"},
         (403, {"detail": "Insufficient permissions"})),
    ]
    for body, expected in cases:
        assert info(srv.put("/api/user/password", headers=headers, json=body)) == expected
        assert login(srv, "dora", "pw-dora").status_code == 200
    r = srv.put("/api/user/password", headers=headers,
                json={"username": "dora", "old_password": "pw-dora", "new_password": "n1"})
    assert info(r) == (200, {"success": True})
    assert info(login(srv, "dora", "pw-dora")) == BAD_LOGIN
    assert login(srv, "dora", "n1").status_code == 200


def test_a_body_that_is_no_json_is_refused(srv, users):
    r = srv.put("/api/user/profile", headers={**users["ann"]["headers"],
                                              "Content-Type": "application/json"}, data="{")
    assert r.status_code == 400
