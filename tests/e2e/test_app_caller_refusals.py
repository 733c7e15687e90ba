"""The two caller checks of the app's routes: the administration, grant, version-upload, report
and message-deletion routes answer every caller they cannot establish with the one 401 text,
while the older data-source tests and token routes keep the three texts of the sign-in check."""
import pytest
import requests

from app_admin_calls import users  # noqa: F401 (fixtures)
from report_setup import account, bearer

NO_TOKEN = "No authentication token provided"
BAD_TOKEN = "Invalid authentication token"
GONE = "User not found or disabled"

# Routes whose caller check answers every failure with the single text.
SINGLE_TEXT_ROUTES = [
    ("GET", "/api/admin/roles"),
    ("GET", "/api/admin/roles/1"),
    ("POST", "/api/admin/roles"),
    ("PUT", "/api/admin/roles/1"),
    ("DELETE", "/api/admin/roles/1"),
    ("GET", "/api/admin/users"),
    ("POST", "/api/admin/users"),
    ("PUT", "/api/admin/users/1"),
    ("DELETE", "/api/admin/users/1"),
    ("PUT", "/api/admin/users/1/reset_password"),
    ("GET", "/api/admin/users/1/reports"),
    ("PUT", "/api/admin/roles/1/reports"),
    ("POST", "/api/admin/data_sources"),
    ("POST", "/api/admin/data_sources/test_new"),
    ("PUT", "/api/admin/data_sources/1"),
    ("DELETE", "/api/admin/data_sources/1"),
    ("GET", "/api/admin/datasets"),
    ("POST", "/api/admin/datasets"),
    ("PUT", "/api/admin/datasets/1"),
    ("DELETE", "/api/admin/datasets/1"),
    ("GET", "/api/admin/datasets/1/params"),
    ("PUT", "/api/admin/datasets/1/params"),
    ("GET", "/api/admin/settings"),
    ("PUT", "/api/admin/settings/preview_timeout"),
    ("POST", "/api/version/upload"),
    ("GET", "/api/report_groups"),
    ("GET", "/api/reports/1/params"),
    ("POST", "/api/reports/1/execute"),
    ("DELETE", "/api/messages/1"),
]

# Routes that keep the sign-in check's own text for each failure.
THREE_TEXT_ROUTES = [
    ("GET", "/api/admin/data_sources"),
    ("POST", "/api/admin/data_sources/1/test"),
    ("POST", "/api/admin/datasets/1/test_sql"),
    ("GET", "/api/messages"),
    ("GET", "/api/version/list"),
    ("GET", "/api/reports"),
]

# (caller, the text of the three-text rule); the single-text rule answers NO_TOKEN for each.
CALLERS = [
    ("no header", NO_TOKEN),
    ("no bearer prefix", NO_TOKEN),
    ("bad token", BAD_TOKEN),
    ("inactive user", GONE),
    ("deleted user", GONE),
]


@pytest.fixture(scope="module")
def headers_of(srv, db, users):  # noqa: F811 (fixture)
    sleeper = account(srv, db, "sleeper", "admin")
    db.execute("UPDATE users SET is_active=0, is_superuser=1 WHERE id=?", (sleeper["id"],))
    gone = account(srv, db, "gone", "viewer")
    db.execute("DELETE FROM users WHERE id=?", (gone["id"],))
    token = users["admin"]["headers"]["Authorization"].removeprefix("Bearer ")
    return {
        "no header": {},
        "no bearer prefix": {"Authorization": "Token " + token},
        "bad token": bearer("not-a-token"),
        "inactive user": sleeper["headers"],
        "deleted user": gone["headers"],
    }


def answer(srv, method, path, headers, body=None):
    r = requests.request(method, srv.url + path, headers=headers, json=body or {}, timeout=30)
    return r.status_code, r.json()


@pytest.mark.parametrize("who,_", CALLERS)
@pytest.mark.parametrize("method,path", SINGLE_TEXT_ROUTES)
def test_the_newer_routes_answer_every_unknown_caller_alike(srv, headers_of, method, path, who, _):
    assert answer(srv, method, path, headers_of[who]) == (401, {"detail": NO_TOKEN})


@pytest.mark.parametrize("who,text", CALLERS)
@pytest.mark.parametrize("method,path", THREE_TEXT_ROUTES)
def test_the_older_routes_keep_the_sign_in_texts(srv, headers_of, method, path, who, text):
    assert answer(srv, method, path, headers_of[who]) == (401, {"detail": text})


def test_a_refused_caller_changes_nothing(srv, db, headers_of):
    for who, _ in CALLERS:
        assert answer(srv, "POST", "/api/admin/roles", headers_of[who], {"name": "sneaky"}) == \
            (401, {"detail": NO_TOKEN})
        assert answer(srv, "PUT", "/api/admin/settings/preview_timeout", headers_of[who],
                      {"value": "77"}) == (401, {"detail": NO_TOKEN})
    assert db.execute("SELECT COUNT(*) FROM roles WHERE name='sneaky'").fetchone() == (0,)
    assert db.execute("SELECT COUNT(*) FROM settings WHERE value='77'").fetchone() == (0,)
