"""The companion app's route table: every route is registered, in an order where fixed words win
over ids, with its access class."""
import pytest
import requests

from report_setup import account

NO_TOKEN = {"detail": "No authentication token provided"}
FORBIDDEN = {"detail": "Insufficient permissions"}

# (method, path, access) in the order of the table; "open" routes need no token.
APP_ROUTES = [
    ("POST", "/api/login", "open"),
    ("GET", "/api/user/profile", "token"),
    ("PUT", "/api/user/profile", "token"),
    ("PUT", "/api/user/password", "token"),
    ("GET", "/api/messages", "token"),
    ("GET", "/api/messages/unread_count", "token"),
    ("POST", "/api/messages/send", "token"),
    ("PUT", "/api/messages/1/read", "token"),
    ("DELETE", "/api/messages/1", "token"),
    ("GET", "/api/report_groups", "token"),
    ("POST", "/api/report_groups", "token"),
    ("PUT", "/api/report_groups/reorder", "token"),
    ("PUT", "/api/report_groups/1", "token"),
    ("DELETE", "/api/report_groups/1", "token"),
    ("GET", "/api/app/reports/download/x.xlsx", "token"),
    ("GET", "/api/icons", "token"),
    ("POST", "/api/icons/upload", "token"),
    ("GET", "/api/admin/users", "superuser"),
    ("POST", "/api/admin/users", "superuser"),
    ("PUT", "/api/admin/users/1", "superuser"),
    ("DELETE", "/api/admin/users/1", "superuser"),
    ("PUT", "/api/admin/users/1/reset_password", "superuser"),
    ("GET", "/api/admin/users/1/reports", "superuser"),
    ("PUT", "/api/admin/users/1/reports", "superuser"),
    ("GET", "/api/admin/roles", "superuser"),
    ("GET", "/api/admin/roles/1", "superuser"),
    ("POST", "/api/admin/roles", "superuser"),
    ("PUT", "/api/admin/roles/1", "superuser"),
    ("DELETE", "/api/admin/roles/1", "superuser"),
    ("GET", "/api/admin/roles/1/reports", "superuser"),
    ("PUT", "/api/admin/roles/1/reports", "superuser"),
    ("GET", "/api/admin/settings", "superuser"),
    ("PUT", "/api/admin/settings/preview_timeout", "superuser"),
    ("GET", "/api/admin/data_sources", "superuser"),
    ("POST", "/api/admin/data_sources", "superuser"),
    ("POST", "/api/admin/data_sources/test_new", "superuser"),
    ("PUT", "/api/admin/data_sources/1", "superuser"),
    ("DELETE", "/api/admin/data_sources/1", "superuser"),
    ("POST", "/api/admin/data_sources/1/test", "superuser"),
    ("GET", "/api/admin/datasets", "superuser"),
    ("POST", "/api/admin/datasets", "superuser"),
    ("PUT", "/api/admin/datasets/1", "superuser"),
    ("DELETE", "/api/admin/datasets/1", "superuser"),
    ("GET", "/api/admin/datasets/1/params", "superuser"),
    ("PUT", "/api/admin/datasets/1/params", "superuser"),
    ("POST", "/api/admin/datasets/1/test_sql", "superuser"),
    ("GET", "/api/version/latest", "open"),
    ("POST", "/api/version/upload", "token"),
    ("GET", "/api/version/download/x.apk", "open"),
    ("GET", "/api/version/list", "token"),
    ("GET", "/api/reports", "token"),
    ("POST", "/api/reports/upload", "token"),
    ("PUT", "/api/reports/1", "token"),
    ("DELETE", "/api/reports/1", "token"),
    ("GET", "/api/reports/1/params", "token"),
    ("POST", "/api/reports/1/execute", "token"),
]

def call(srv, method, path, headers=None):
    return requests.request(method, srv.url + path, headers=headers or {}, json={}, timeout=30)


@pytest.fixture(scope="module")
def users(srv, db):
    return {"admin": account(srv, db, "admin"), "viewer": account(srv, db, "viewer", "viewer")}


@pytest.mark.parametrize("method,path,access", APP_ROUTES)
def test_every_route_is_registered_with_its_access_class(srv, users, method, path, access):
    r = call(srv, method, path)
    assert r.status_code != 404 or r.content, "the route is not registered"
    assert r.status_code != 501
    if access == "open":
        assert r.json() != NO_TOKEN
        return
    assert (r.status_code, r.json()) == (401, NO_TOKEN)
    r = call(srv, method, path, users["viewer"]["headers"])
    if access == "superuser":
        assert (r.status_code, r.json()) == (403, FORBIDDEN)
    else:
        assert r.status_code != 401


@pytest.mark.parametrize("method,path", [
    ("PUT", "/api/report_groups/abc"),
    ("DELETE", "/api/messages/1.5"),
    ("PUT", "/api/messages/99999999999999999999/read"),
    ("GET", "/api/reports/x/params"),
    ("POST", "/api/admin/datasets/-/test_sql"),
])
def test_an_id_that_is_no_integer_takes_no_route(srv, users, method, path):
    r = call(srv, method, path, users["admin"]["headers"])
    assert (r.status_code, r.content) == (404, b"")



def test_fixed_words_win_over_ids(srv, users):
    headers = users["admin"]["headers"]
    # "reorder" is never read as a group id, and an id reaches the update.
    r = call(srv, "PUT", "/api/report_groups/reorder", headers)
    assert (r.status_code, r.json()) == (200, {"success": True})
    r = call(srv, "PUT", "/api/report_groups/7", headers)
    assert (r.status_code, r.json()) == (404, {"detail": "Group not found"})
    # The browser's task lookup comes before the app's parameter form.
    r = call(srv, "GET", "/api/reports/tasks/params", headers)
    assert (r.status_code, r.json()) == (404, {"detail": "Task not found"})


def test_a_trailing_slash_still_reaches_the_sign_in(srv, users):
    r = srv.post("/api/login/", json={"username": "admin", "password": "pw-admin"})
    assert r.status_code == 200 and r.json()["success"] is True


def test_the_app_token_and_the_browser_token_serve_both_families(srv, users):
    app_token = srv.post("/api/login", json={"username": "viewer", "password": "pw-viewer"})
    app_headers = {"Authorization": "Bearer " + app_token.json()["token"]}
    assert srv.get("/api/auth/me", headers=app_headers).json()["user"]["username"] == "viewer"
    r = srv.get("/api/user/profile", headers=users["viewer"]["headers"])
    assert r.status_code == 200 and r.json()["username"] == "viewer"


@pytest.mark.parametrize("header,detail", [
    ({"Authorization": "Bearer not-a-token"}, "Invalid authentication token"),
    ({"Authorization": "Basic abc"}, "No authentication token provided"),
])
def test_bad_tokens_get_the_sign_in_texts(srv, header, detail):
    r = srv.get("/api/messages", headers=header)
    assert (r.status_code, r.json()) == (401, {"detail": detail})


# Routes that read a JSON body, with a token that passes their access check.
JSON_ROUTES = [
    ("POST", "/api/login", None),
    ("PUT", "/api/user/profile", "viewer"),
    ("PUT", "/api/user/password", "viewer"),
    ("POST", "/api/messages/send", "viewer"),
    ("POST", "/api/report_groups", "admin"),
    ("PUT", "/api/report_groups/reorder", "admin"),
    ("PUT", "/api/report_groups/1", "admin"),
    ("POST", "/api/admin/datasets/1/test_sql", "admin"),
]


@pytest.mark.parametrize("method,path,who", JSON_ROUTES)
@pytest.mark.parametrize("text", ["{", "", "[1,", "{\"a\": tru}", "[" * 300 + "]" * 300])
def test_a_body_that_is_no_json_is_refused_before_anything_is_done(srv, db, users, method, path,
                                                                   who, text):
    before = [db.execute(f"SELECT COUNT(*) FROM {t}").fetchone() for t in ("messages",
                                                                          "report_groups")]
    headers = {"Content-Type": "application/json", **(users[who]["headers"] if who else {})}
    r = requests.request(method, srv.url + path, headers=headers, data=text, timeout=30)
    assert r.status_code == 400 and set(r.json()) == {"detail"}
    assert [db.execute(f"SELECT COUNT(*) FROM {t}").fetchone() for t in ("messages",
                                                                       "report_groups")] == before
