"""The accounts of the app's administration tests (the first, a superuser, and a viewer) and
calls of the routes as one of them: (status, JSON). Import the fixtures into a test module."""
import pytest
import requests

from report_setup import account


def caller(srv, users):
    """A body given as bytes is sent as it is (b"null" for a JSON null)."""
    def call(method, path, body=None, who="admin"):
        sent = {"data": body} if isinstance(body, bytes) else {"json": body}
        r = requests.request(method, srv.url + path, headers=users[who]["headers"], timeout=30,
                             **sent)
        return r.status_code, r.json()
    return call


@pytest.fixture(scope="module")
def users(srv, db):
    return {"admin": account(srv, db, "admin"), "viewer": account(srv, db, "viewer", "viewer")}


@pytest.fixture(scope="module")
def call(srv, users):
    return caller(srv, users)
