"""The app's data-source changes: creation with the app's keys and defaults, updates that keep
what they leave out and drop a password that would follow the record to another host, deletion
while no dataset uses the record, and the trial of settings never stored."""
import base64
import hashlib
import os

import pytest
from cryptography.fernet import Fernet

from app_admin_calls import call, users  # noqa: F401 (fixtures)
from conftest import TEST_SECRET_KEY

MARIADB_PORT = os.environ.get("TBN_TEST_MARIADB_PORT")
PG_PORT = os.environ.get("TBN_TEST_PG_PORT")
NOT_FOUND = (404, {"detail": "Data source not found"})
OK = (200, {"success": True})
COLUMNS = "name, db_type, host, port, user, database, description, file_path, extra_params, owner_id"


def decipher(token):
    key = base64.urlsafe_b64encode(hashlib.sha256(TEST_SECRET_KEY.encode()).digest())
    return Fernet(key).decrypt(token.encode()).decode()


def stored(db, sid):
    return db.execute(f"SELECT {COLUMNS} FROM datasource_configs WHERE id=?", (sid,)).fetchone()


def password(db, sid):
    return db.execute("SELECT password FROM datasource_configs WHERE id=?", (sid,)).fetchone()[0]


def create(call, body):
    status, answer = call("POST", "/api/admin/data_sources", body)
    assert status == 200 and list(answer) == ["success", "id"] and answer["success"] is True
    return answer["id"]


@pytest.mark.parametrize("body", [{}, [1, 2], 7, {"name": None, "port": None, "db_type": None}])
def test_creation_from_nothing_stores_the_defaults(call, db, body):
    sid = create(call, body)
    assert stored(db, sid) == ("", "oracle", "", 1521, "", "", "", "", "", 0)
    assert password(db, sid) == ""


def test_creation_stores_the_keys_and_enciphers_the_password(call, db):
    sid = create(call, {"name": "Sales", "db_type": "MySQL", "host": "db.example", "port": 3306,
                        "username": "reader", "password": "s3cret", "database_name": "sales",
                        "description": "Main", "file_path": "/etc/passwd", "user": "ignored"})
    assert stored(db, sid) == ("Sales", "MySQL", "db.example", 3306, "reader", "sales", "Main",
                               "", "", 0)
    token = password(db, sid)
    assert token != "s3cret" and decipher(token) == "s3cret"
    status, listed = call("GET", "/api/admin/data_sources")
    assert "s3cret" not in str(listed) and token not in str(listed)


@pytest.mark.parametrize("port,expected", [
    ("3306", 1521), (3306.5, 1521), (3306.0, 1521), (2 ** 70, 1521), (True, 1521), (-7, -7),
    (0, 0), (5432, 5432),
])
def test_the_port_is_taken_only_as_an_integer(call, db, port, expected):
    assert stored(db, create(call, {"port": port}))[3] == expected


@pytest.mark.parametrize("keys,expected", [
    ({"database_name": "", "service_name": "ORCL"}, "ORCL"),
    ({"database_name": "db", "service_name": "ORCL"}, "db"),
    ({"database_name": 5, "service_name": "svc"}, "svc"),
    ({"service_name": ""}, ""),
    ({"database_name": ""}, ""),
    ({}, ""),
])
def test_the_database_comes_from_either_key(call, db, keys, expected):
    assert stored(db, create(call, keys))[5] == expected


FULL = {"name": "Orig", "db_type": "mysql", "host": "a.example", "port": 3306,
        "username": "u", "password": "first", "database_name": "d", "description": "x"}


@pytest.mark.parametrize("body,changed", [
    ({}, {}),
    ({"name": "Renamed"}, {"name": "Renamed"}),
    ({"name": None, "host": None, "port": None, "password": None}, {}),
    ({"description": "", "username": "v", "service_name": "s"},
     {"description": "", "user": "v", "database": "s"}),
    ({"db_type": "MYSQL", "password": ""}, {"db_type": "MYSQL"}),
    ({"port": "3306"}, {"port": 1521}),
    ({"name": 5}, {"name": ""}),
])
def test_updates_keep_what_they_leave_out_and_the_password(call, db, body, changed):
    sid = create(call, FULL)
    before = dict(zip([c.strip() for c in COLUMNS.split(",")], stored(db, sid)))
    token = password(db, sid)
    kept_password = "port" not in changed
    assert call("PUT", f"/api/admin/data_sources/{sid}", body) == OK
    after = dict(zip(before, stored(db, sid)))
    assert after == {**before, **changed}
    # The port moved to 1521 in one row: that points the record elsewhere.
    assert (password(db, sid) == token) == kept_password


@pytest.mark.parametrize("body", [{"host": "b.example"}, {"port": 3307}, {"db_type": "postgres"}])
def test_a_new_target_without_a_password_drops_the_stored_one(call, db, body):
    sid = create(call, FULL)
    assert call("PUT", f"/api/admin/data_sources/{sid}", body) == OK
    assert password(db, sid) == ""
    other = create(call, FULL)
    assert call("PUT", f"/api/admin/data_sources/{other}", {**body, "password": "second"}) == OK
    assert decipher(password(db, other)) == "second"


def test_a_new_password_is_a_fresh_token_every_time(call, db):
    sid = create(call, FULL)
    tokens = set()
    for _ in range(2):
        assert call("PUT", f"/api/admin/data_sources/{sid}", {"password": "same"}) == OK
        tokens.add(password(db, sid))
    assert len(tokens) == 2 and {decipher(t) for t in tokens} == {"same"}


def test_deletion_waits_until_no_dataset_uses_the_record(call, db):
    sid = create(call, {"name": "busy"})
    db.executemany("INSERT INTO datasets(datasource_id, name, query_sql) VALUES (?, ?, 'SELECT 1')",
                   [(sid, "one"), (sid, "two")])
    assert call("DELETE", f"/api/admin/data_sources/{sid}") == \
        (400, {"detail": "This data source has 2 datasets and cannot be deleted"})
    assert stored(db, sid) is not None
    db.execute("DELETE FROM datasets WHERE datasource_id=?", (sid,))
    assert call("DELETE", f"/api/admin/data_sources/{sid}") == OK
    assert stored(db, sid) is None


def test_an_unknown_record_is_neither_changed_nor_deleted(call, db):
    count = db.execute("SELECT COUNT(*) FROM datasource_configs").fetchone()
    assert call("PUT", "/api/admin/data_sources/999999", {"name": "x"}) == NOT_FOUND
    assert call("DELETE", "/api/admin/data_sources/999999") == NOT_FOUND
    assert db.execute("SELECT COUNT(*) FROM datasource_configs").fetchone() == count


@pytest.mark.parametrize("body,answer", [
    ({}, {"success": False, "message": "Unsupported database type: oracle"}),
    ({"db_type": "DuckDB"}, {"success": False, "message": "Unsupported database type: DuckDB"}),
    # MySQL in capitals is served; nothing listens on the default port 1521.
    ({"db_type": "MySQL", "host": "127.0.0.1"}, {"success": False, "message": "Connection failed"}),
])
def test_trial_of_unsaved_settings(call, db, body, answer):
    count = db.execute("SELECT COUNT(*) FROM datasource_configs").fetchone()
    assert call("POST", "/api/admin/data_sources/test_new", body) == (200, answer)
    assert db.execute("SELECT COUNT(*) FROM datasource_configs").fetchone() == count


@pytest.mark.parametrize("kind,port", [
    pytest.param("MariaDB", MARIADB_PORT, marks=pytest.mark.skipif(
        not MARIADB_PORT, reason="TBN_TEST_MARIADB_PORT is not set")),
    pytest.param("postgresql", PG_PORT, marks=pytest.mark.skipif(
        not PG_PORT, reason="TBN_TEST_PG_PORT is not set")),
])
def test_trial_against_live_databases(call, db, kind, port):
    body = {"db_type": kind, "host": "127.0.0.1", "port": int(port), "username": "tbn_test",
            "password": "tbn_test_pw", "service_name": "tbn_test"}
    count = db.execute("SELECT COUNT(*) FROM datasource_configs").fetchone()
    assert call("POST", "/api/admin/data_sources/test_new", body) == \
        (200, {"success": True, "message": "Connection successful"})
    assert call("POST", "/api/admin/data_sources/test_new", {**body, "password": "wrong"}) == \
        (200, {"success": False, "message": "Connection failed"})
    assert db.execute("SELECT COUNT(*) FROM datasource_configs").fetchone() == count
