"""Sign-in, registration, profile and token checks of "/api/auth" against a fresh server."""
import base64
import hashlib
import hmac
import json
import time

import pytest

from conftest import TEST_SECRET_KEY, start_server

FIRST_TEXT = "Registration complete \u2014 you are now the Super Administrator, please sign in"
LATER_TEXT = ("Registration complete \u2014 the account must be approved and enabled by the "
              "Super Administrator before it can sign in")
AWAITING = "Your account is awaiting Super Administrator approval before it can sign in"
SUPERUSER_PERMISSIONS = ["datasource:view", "datasource:manage", "dataset:view",
                         "dataset:manage", "user:manage", "role:manage"]
INTERNAL = "Internal server error, please try again later"
USERNAME_TOO_LONG = "Username is too long (at most 150 bytes)"
PASSWORD_TOO_LONG = "Password is too long (at most 1024 bytes)"


def b64url(data: bytes) -> str:
    return base64.urlsafe_b64encode(data).rstrip(b"=").decode()


def craft_token(payload, key=TEST_SECRET_KEY, header=None, digest=hashlib.sha256):
    header = header if header is not None else {"typ": "JWT", "alg": "HS256"}
    head = b64url(json.dumps(header, separators=(",", ":")).encode())
    body = b64url((payload if isinstance(payload, str) else
                   json.dumps(payload, separators=(",", ":"))).encode())
    signature = hmac.new(key.encode(), f"{head}.{body}".encode(), digest).digest()
    return f"{head}.{body}.{b64url(signature)}"


def bearer(token):
    return {"Authorization": f"Bearer {token}"}



def register(srv, username, password, **extra):
    return srv.post("/api/auth/register", json={"username": username, "password": password, **extra})


def login(srv, username, password):
    return srv.post("/api/auth/login", json={"username": username, "password": password})


@pytest.fixture(scope="module")
def admin(srv, db):
    r = register(srv, "admin", "admin-pw", display_name="  The Boss ")
    assert r.status_code == 200
    assert r.json() == {"success": True, "needs_approval": False, "message": FIRST_TEXT}
    r = login(srv, "admin", "admin-pw")
    assert r.status_code == 200
    body = r.json()
    assert list(body) == ["token", "token_type"] and body["token_type"] == "bearer"
    user_id = db.execute("SELECT id FROM users WHERE username='admin'").fetchone()[0]
    return {"id": user_id, "token": body["token"]}


def user_id_of(db, username):
    return db.execute("SELECT id FROM users WHERE username=?", (username,)).fetchone()[0]


def activate(db, username):
    db.execute("UPDATE users SET is_active=1 WHERE username=?", (username,))


def test_first_account_is_the_active_super_administrator(srv, db, admin):
    row = db.execute("SELECT r.name, u.is_active, u.is_superuser, u.display_name, u.password_hash "
                     "FROM users u JOIN roles r ON r.id=u.role_id WHERE u.username='admin'").fetchone()
    assert row[:4] == ("admin", 1, 1, "The Boss")
    assert len(row[4]) == 69 and row[4][24] == "$"
    r = srv.get("/api/auth/me", headers=bearer(admin["token"]))
    assert r.status_code == 200
    assert r.text == json.dumps({"user": {
        "id": admin["id"], "username": "admin", "display_name": "The Boss", "is_superuser": True,
        "role": "Super Administrator", "permissions": SUPERUSER_PERMISSIONS}},
        separators=(",", ":"))
    r = srv.get("/api/auth/profile", headers=bearer(admin["token"]))
    assert r.status_code == 200
    assert list(r.json().items()) == [
        ("id", admin["id"]), ("username", "admin"), ("display_name", "The Boss"),
        ("role", "Super Administrator"), ("role_id", 1), ("is_active", True),
        ("is_superuser", True)]


def test_later_accounts_wait_for_approval(srv, db, admin):
    r = register(srv, "bea", "bea-pw")
    assert r.status_code == 200
    assert r.json() == {"success": True, "needs_approval": True, "message": LATER_TEXT}
    row = db.execute("SELECT r.name, u.is_active, u.is_superuser, u.display_name "
                     "FROM users u JOIN roles r ON r.id=u.role_id WHERE u.username='bea'").fetchone()
    assert row == ("viewer", 0, 0, "bea")
    assert login(srv, "bea", "wrong").json() == {"detail": "Invalid username or password"}
    r = login(srv, "bea", "bea-pw")
    assert (r.status_code, r.json()) == (401, {"detail": AWAITING})
    activate(db, "bea")
    r = login(srv, "bea", "bea-pw")
    assert r.status_code == 200
    me = srv.get("/api/auth/me", headers=bearer(r.json()["token"])).json()["user"]
    assert me["role"] == "Viewer" and me["is_superuser"] is False
    assert me["permissions"] == ["datasource:view", "dataset:view", "template:view", "report:view"]


@pytest.mark.parametrize("body, detail", [
    ({"username": "   ", "password": "x"}, "Username cannot be empty"),
    ({"username": 5, "password": "x"}, "Username cannot be empty"),
    ({"password": "x"}, "Username cannot be empty"),
    ({"username": "", "password": ""}, "Username cannot be empty"),
    ({"username": "newbie"}, "Password cannot be empty"),
    ({"username": "newbie", "password": ""}, "Password cannot be empty"),
    ({"username": "newbie", "password": 123}, "Password cannot be empty"),
    ({"username": "admin", "password": "x"}, "Username already exists"),
    ({"username": "u" * 151, "password": "x"}, USERNAME_TOO_LONG),
    ({"username": "\u00e9" * 76, "password": "x"}, USERNAME_TOO_LONG),
    ({"username": "newbie", "password": "p" * 1025}, PASSWORD_TOO_LONG),
])
def test_registration_refusals(srv, db, admin, body, detail):
    before = db.execute("SELECT COUNT(*) FROM users").fetchone()[0]
    r = srv.post("/api/auth/register", json=body)
    assert (r.status_code, r.json()) == (400, {"detail": detail})
    assert db.execute("SELECT COUNT(*) FROM users").fetchone()[0] == before


def test_registration_trims_username_and_sign_in_does_not(srv, db, admin):
    r = register(srv, "\u3000 carl\t ", "pw", display_name=" \u00a0 ")
    assert r.status_code == 200
    assert db.execute("SELECT display_name FROM users WHERE username='carl'").fetchone() == ("carl",)
    activate(db, "carl")
    assert login(srv, " carl", "pw").status_code == 401
    assert login(srv, "carl", "pw").status_code == 200
    assert login(srv, "Carl", "pw").status_code == 401


def test_profile_update(srv, db, admin):
    register(srv, "dan", "pw")
    activate(db, "dan")
    token = login(srv, "dan", "pw").json()["token"]
    r = srv.put("/api/auth/profile", json={"display_name": " Daniel "}, headers=bearer(token))
    assert r.status_code == 200
    assert list(r.json().items()) == [("success", True), ("display_name", " Daniel "),
                                      ("message", "Profile saved")]
    assert srv.get("/api/auth/profile", headers=bearer(token)).json()["display_name"] == " Daniel "
    r = srv.put("/api/auth/profile", json={"display_name": ""}, headers=bearer(token))
    assert r.status_code == 200
    assert db.execute("SELECT display_name FROM users WHERE username='dan'").fetchone() == ("",)
    for body in ({"display_name": 7}, {}, {"name": "x"}):
        r = srv.put("/api/auth/profile", json=body, headers=bearer(token))
        assert (r.status_code, r.json()) == (400, {"detail": "Missing display_name field"})
    assert srv.put("/api/auth/profile", json={"display_name": "x"}).status_code == 401


def test_password_change(srv, db, admin):
    register(srv, "eve", "old-pw")
    activate(db, "eve")
    token = login(srv, "eve", "old-pw").json()["token"]
    url = "/api/auth/change-password"
    r = srv.post(url, json={"old_password": "nope", "new_password": ""}, headers=bearer(token))
    assert (r.status_code, r.json()) == (400, {"detail": "Current password is incorrect"})
    r = srv.post(url, json={"old_password": "old-pw"}, headers=bearer(token))
    assert (r.status_code, r.json()) == (400, {"detail": "New password cannot be empty"})
    r = srv.post(url, json={"old_password": "old-pw", "new_password": "new-pw"},
                 headers=bearer(token))
    assert (r.status_code, r.json()) == (200, {"message": "Password changed successfully"})
    assert login(srv, "eve", "old-pw").status_code == 401
    assert login(srv, "eve", "new-pw").status_code == 200
    # Tokens issued before the change stay valid.
    assert srv.get("/api/auth/me", headers=bearer(token)).status_code == 200


def test_credentials_at_their_length_caps(srv, db, admin):
    name, password = "\u00e9" * 75, "p" * 1024  # 150 and 1024 bytes
    assert register(srv, name, password).status_code == 200
    activate(db, name)
    token = login(srv, name, password).json()["token"]
    # Past the cap a sign-in is refused like any wrong password, without being hashed; far past
    # it the body is more than a sign-in takes and is refused unread.
    for username, pw in (("x" * 151, "pw"), (name, password + "p")):
        r = login(srv, username, pw)
        assert (r.status_code, r.json()) == (401, {"detail": "Invalid username or password"})
    r = login(srv, name, "p" * (15 << 20))
    assert (r.status_code, r.json()) == (413, {"detail": "Request body too large"})
    url = "/api/auth/change-password"
    r = srv.post(url, json={"old_password": password, "new_password": "n" * 1025},
                 headers=bearer(token))
    assert (r.status_code, r.json()) == (400, {"detail": PASSWORD_TOO_LONG})
    r = srv.post(url, json={"old_password": "p" * (1 << 20), "new_password": "n"},
                 headers=bearer(token))
    assert (r.status_code, r.json()) == (400, {"detail": "Current password is incorrect"})
    assert login(srv, name, password).status_code == 200


def test_token_verification(srv, db, admin):
    r = srv.post("/api/auth/verify", json={"token": admin["token"]})
    assert r.status_code == 200
    assert list(r.json().items()) == [("valid", True), ("sub", str(admin["id"]))]
    register(srv, "fay", "pw")
    activate(db, "fay")
    fay_token = login(srv, "fay", "pw").json()["token"]
    db.execute("DELETE FROM users WHERE username='fay'")
    # The user row is not read: the token of a deleted user still verifies…
    assert srv.post("/api/auth/verify", json={"token": fay_token}).json()["valid"] is True
    # …but no longer signs in a request.
    r = srv.get("/api/auth/me", headers=bearer(fay_token))
    assert (r.status_code, r.json()) == (401, {"detail": "User not found or disabled"})
    now = int(time.time())
    for token in (craft_token({"sub": "1", "exp": now + 600}, key="another-key"),
                  craft_token({"sub": "1", "exp": now - 61}), "", "garbage", None):
        r = srv.post("/api/auth/verify", json={} if token is None else {"token": token})
        assert (r.status_code, r.json()) == (401, {"detail": "Invalid authentication token"})


def test_authentication_failures_and_their_texts(srv, db, admin):
    now = int(time.time())
    sub = str(admin["id"])
    no_token = "No authentication token provided"
    invalid = "Invalid authentication token"
    cases = [
        ({}, no_token),
        ({"Authorization": ""}, no_token),
        ({"Authorization": f"bearer {admin['token']}"}, no_token),
        ({"Authorization": f"Bearer{admin['token']}"}, no_token),
        ({"Authorization": "Bearer"}, no_token),
        ({"Authorization": f"Token {admin['token']}"}, no_token),
        (bearer("not-a-token"), invalid),
        (bearer(admin["token"][:-2]), invalid),
        (bearer(craft_token({"sub": sub, "exp": now + 600}, key="another-key")), invalid),
        (bearer(craft_token({"sub": sub, "exp": now - 61})), invalid),
        (bearer(craft_token({"sub": sub})), invalid),
        (bearer(craft_token(f'{{"sub":"{sub}","exp":{now + 600}.5}}')), invalid),
        (bearer(craft_token(f'{{"sub":"{sub}","sub":"2","exp":{now + 600}}}')), invalid),
        (bearer(craft_token({"sub": "abc", "exp": now + 600})), invalid),
        (bearer(craft_token({"sub": sub, "exp": now + 600},
                            header={"typ": "JWT", "alg": "HS512"}, digest=hashlib.sha512)), invalid),
        (bearer(craft_token({"sub": sub, "exp": now + 600}, header={"typ": "JWT"})), invalid),
        (bearer(craft_token({"sub": sub, "exp": now + 600},
                            header={"typ": "JWT", "alg": "none"})), invalid),
        (bearer(craft_token({"sub": "-1", "exp": now + 600})), "User not found or disabled"),
        (bearer(craft_token({"sub": "99999", "exp": now + 600})), "User not found or disabled"),
    ]
    for headers, detail in cases:
        r = srv.get("/api/auth/me", headers=headers)
        assert (r.status_code, r.json()) == (401, {"detail": detail}), headers


def test_accepted_token_forms(srv, db, admin):
    now = int(time.time())
    sub = str(admin["id"])
    for headers in ({"Authorization": f"Bearer  {admin['token']}"},   # extra blank is trimmed
                    bearer(craft_token({"sub": sub, "exp": now - 50})),  # inside the 60 s leeway
                    bearer(craft_token({"sub": f"+{sub}", "exp": now + 600})),
                    bearer(craft_token({"sub": sub, "exp": now + 600, "nbf": now + 9999}))):
        r = srv.get("/api/auth/me", headers=headers)
        assert r.status_code == 200, headers
        assert r.json()["user"]["id"] == admin["id"]


def test_disabled_user_is_refused(srv, db, admin):
    register(srv, "gus", "pw")
    activate(db, "gus")
    token = login(srv, "gus", "pw").json()["token"]
    assert srv.get("/api/auth/me", headers=bearer(token)).status_code == 200
    db.execute("UPDATE users SET is_active=0 WHERE username='gus'")
    r = srv.get("/api/auth/me", headers=bearer(token))
    assert (r.status_code, r.json()) == (401, {"detail": "User not found or disabled"})


def test_server_without_secret_key_keeps_one_in_its_data_directory(tmp_path):
    s = start_server(tmp_path / "nokey", secret_key=None)
    key_file = tmp_path / "nokey" / "secret.key"
    try:
        assert register(s, "root", "pw").status_code == 200
        r = login(s, "root", "pw")
        assert r.status_code == 200, r.text
        token = r.json()["token"]
        assert s.get("/api/auth/me", headers=bearer(token)).status_code == 200
        # No token is accepted that another server's key signed.
        forged = craft_token({"sub": "1", "exp": int(time.time()) + 600})
        r = s.get("/api/auth/me", headers=bearer(forged))
        assert (r.status_code, r.json()) == (401, {"detail": "Invalid authentication token"})
    finally:
        s.stop()
    assert key_file.stat().st_mode & 0o777 == 0o600
    key = key_file.read_bytes()
    assert len(key) >= 32
    # Made once: a restart keeps the key, so the earlier token still signs in.
    s = start_server(tmp_path / "nokey", secret_key=None)
    try:
        assert s.get("/api/auth/me", headers=bearer(token)).status_code == 200
    finally:
        s.stop()
    assert key_file.read_bytes() == key
    # A key given in the environment wins over the file, which it leaves alone.
    s = start_server(tmp_path / "nokey")
    try:
        assert s.get("/api/auth/me", headers=bearer(token)).status_code == 401
    finally:
        s.stop()
    assert key_file.read_bytes() == key
