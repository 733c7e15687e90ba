"""The list of uploaded app versions."""
import pytest

from report_setup import account

KEYS = ["id", "version_code", "version_name", "changelog", "apk_filename", "file_size",
        "created_at"]


@pytest.fixture(scope="module")
def users(srv, db):
    return {"admin": account(srv, db, "admin"), "vic": account(srv, db, "vic", "viewer")}


def versions(srv, user):
    r = srv.get("/api/version/list", headers=user["headers"])
    assert r.status_code == 200 and r.headers["Content-Type"] == "application/json"
    return r.json()


def test_versions_come_newest_code_first_and_a_null_row_still_reads(srv, db, users):
    assert versions(srv, users["vic"]) == []
    db.execute("INSERT INTO app_versions(version_code, version_name, changelog, apk_filename, "
               "file_size, created_at) VALUES (3, '1.3', 'fixes', 'a3.apk', 100, "
               "'2024-05-01 08:30:00')")
    db.execute("INSERT INTO app_versions(version_code, version_name, changelog, apk_filename, "
               "file_size, created_at) VALUES (10, '2.0', NULL, 'a10.apk', NULL, NULL)")
    db.execute("INSERT INTO app_versions(version_code, version_name, apk_filename, file_size) "
               "VALUES (7, '1.7', 'a 7.apk', 2048)")
    listed = versions(srv, users["vic"])
    assert [v["version_code"] for v in listed] == [10, 7, 3]
    assert all(list(v) == KEYS for v in listed)
    assert {k: listed[0][k] for k in KEYS[1:]} == {
        "version_code": 10, "version_name": "2.0", "changelog": "", "apk_filename": "a10.apk",
        "file_size": 0, "created_at": ""}
    assert listed[2]["created_at"] == "2024-05-01 08:30:00" and listed[2]["file_size"] == 100
    assert listed[1]["apk_filename"] == "a 7.apk" and listed[1]["changelog"] == ""
    assert len(listed[1]["created_at"]) == 19
    assert versions(srv, users["admin"]) == listed


def test_the_list_needs_a_token(srv):
    r = srv.get("/api/version/list")
    assert (r.status_code, r.json()) == (401, {"detail": "No authentication token provided"})
