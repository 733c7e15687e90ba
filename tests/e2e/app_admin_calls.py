"""Calls of the app's administration routes as one of the test's accounts: (status, JSON)."""
import requests


def caller(srv, users):
    def call(method, path, body=None, who="admin"):
        r = requests.request(method, srv.url + path, headers=users[who]["headers"], json=body,
                             timeout=30)
        return r.status_code, r.json()
    return call
