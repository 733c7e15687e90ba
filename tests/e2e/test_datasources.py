"""Data-source records, connection tests and table lists of "/api/datasources" against SQLite and,
when their ports are given, the live MariaDB and PostgreSQL test servers."""
import base64
import hashlib
import os
import sqlite3
import subprocess

import pytest
from cryptography.fernet import Fernet

from conftest import TEST_SECRET_KEY, start_server

INSUFFICIENT = "Insufficient permissions"
NOT_FOUND = "Data source not found"
CONFIG_DB_REFUSED = "The configuration database cannot be used as a data source"
RECORD_KEYS = ["id", "name", "db_type", "host", "port", "user", "database", "file_path",
               "extra_params", "description", "owner_id", "created_at", "updated_at"]
MARIADB_PORT = os.environ.get("TBN_TEST_MARIADB_PORT")
PG_PORT = os.environ.get("TBN_TEST_PG_PORT")
LIVE_USER, LIVE_PASSWORD, LIVE_DB = "tbn_test", "tbn_test_pw", "tbn_test"
needs_mariadb = pytest.mark.skipif(not MARIADB_PORT, reason="TBN_TEST_MARIADB_PORT is not set")
needs_pg = pytest.mark.skipif(not PG_PORT, reason="TBN_TEST_PG_PORT is not set")


# ---- shared with the dataset tests --------------------------------------------------------------

class Client:
    """One signed-in user of a server."""

    def __init__(self, srv, token, user_id):
        self.srv, self.id = srv, user_id
        self.headers = {"Authorization": f"Bearer {token}"}

    def get(self, path, **kw):
        return self.srv.get(path, headers=self.headers, **kw)

    def post(self, path, **kw):
        return self.srv.post(path, headers=self.headers, **kw)

    def put(self, path, **kw):
        return self.srv.put(path, headers=self.headers, **kw)

    def delete(self, path, **kw):
        return self.srv.delete(path, headers=self.headers, **kw)


class Site:
    """A server of its own with a superuser, two operators and a viewer."""

    def __init__(self, data_dir, env=None):
        self.srv = start_server(data_dir, env=env)
        self.db = sqlite3.connect(self.srv.data_dir / "tabulon.db", isolation_level=None)
        self.admin = self.sign_up("admin", None)
        self.alice = self.sign_up("alice", "operator")
        self.bob = self.sign_up("bob", "operator")
        self.victor = self.sign_up("victor", "viewer")

    def sign_up(self, name, role):
        password = name + "-pw"
        r = self.srv.post("/api/auth/register", json={"username": name, "password": password})
        assert r.status_code == 200, r.text
        if role:
            self.db.execute("UPDATE users SET is_active=1, role_id=(SELECT id FROM roles WHERE "
                            "name=?) WHERE username=?", (role, name))
        r = self.srv.post("/api/auth/login", json={"username": name, "password": password})
        assert r.status_code == 200, r.text
        user_id = self.db.execute("SELECT id FROM users WHERE username=?", (name,)).fetchone()[0]
        return Client(self.srv, r.json()["token"], user_id)

    def close(self):
        self.db.close()
        self.srv.stop()


def make_sqlite_file(path, rows=3):
    connection = sqlite3.connect(path)
    connection.execute("CREATE TABLE items(id INTEGER, name TEXT)")
    connection.executemany("INSERT INTO items VALUES (?,?)",
                           [(i, f"item{i}") for i in range(1, rows + 1)])
    connection.execute("CREATE TABLE other(x)")
    connection.commit()
    connection.close()
    return str(path)


def create_source(client, **fields):
    body = {"name": "src", "db_type": "sqlite", **fields}
    r = client.post("/api/datasources", json=body)
    assert r.status_code == 200, r.text
    return r.json()["data"]


def mariadb_source(**extra):
    return {"db_type": "mariadb", "host": "127.0.0.1", "port": int(MARIADB_PORT or 0),
            "user": LIVE_USER, "password": LIVE_PASSWORD, "database": LIVE_DB, **extra}


def pg_source(**extra):
    return {"db_type": "postgresql", "host": "127.0.0.1", "port": int(PG_PORT or 0),
            "user": LIVE_USER, "password": LIVE_PASSWORD, "database": LIVE_DB, **extra}


def run_mariadb(sql):
    subprocess.run(["mariadb", "--no-defaults", "-h127.0.0.1", f"-P{MARIADB_PORT}",
                    f"-u{LIVE_USER}", f"-p{LIVE_PASSWORD}", LIVE_DB, "-e", sql], check=True)


def run_pg(sql):
    """Runs the statements; answers what psql printed, unaligned and without headers."""
    done = subprocess.run(["psql", "-q", "-A", "-t", "-v", "ON_ERROR_STOP=1", "-h", "127.0.0.1",
                           "-p", PG_PORT, "-U", LIVE_USER, "-d", LIVE_DB, "-c", sql], check=True,
                          env={**os.environ, "PGPASSWORD": LIVE_PASSWORD}, capture_output=True,
                          text=True)
    return done.stdout.strip()


def detail(r):
    return r.json()["detail"]


def site_fixture(name):
    """A module's own `Site`."""
    @pytest.fixture(scope="module")
    def site(tmp_path_factory):
        s = Site(tmp_path_factory.mktemp(name))
        yield s
        s.close()
    return site


# ---- fixtures -----------------------------------------------------------------------------------

site = site_fixture("datasources")


@pytest.fixture(scope="module")
def sqlite_file(tmp_path_factory):
    return make_sqlite_file(tmp_path_factory.mktemp("sqlite-source") / "source.db")


def stored_password(site, ds_id):
    return site.db.execute("SELECT password FROM datasource_configs WHERE id=?",
                           (ds_id,)).fetchone()[0]


def decipher(token):
    key = base64.urlsafe_b64encode(hashlib.sha256(TEST_SECRET_KEY.encode()).digest())
    return Fernet(key).decrypt(token.encode()).decode()


# ---- records ------------------------------------------------------------------------------------

def test_every_route_needs_a_token(site):
    for method, path in [("get", "/api/datasources/types"), ("get", "/api/datasources"),
                         ("post", "/api/datasources"), ("get", "/api/datasources/1"),
                         ("put", "/api/datasources/1"), ("delete", "/api/datasources/1"),
                         ("post", "/api/datasources/1/test"), ("get", "/api/datasources/1/tables")]:
        r = getattr(site.srv, method)(path, json={})
        assert r.status_code == 401, (method, path)
        assert detail(r) == "No authentication token provided"


def test_kinds_list(site):
    r = site.victor.get("/api/datasources/types")
    assert r.status_code == 200
    kinds = r.json()["data"]
    assert [k["type"] for k in kinds] == ["mysql", "mariadb", "postgresql", "sqlite", "mssql",
                                          "oracle", "duckdb"]
    assert kinds[2] == {"type": "postgresql", "name": "PostgreSQL", "default_port": 5432}


def test_create_answers_the_record_without_password(site, sqlite_file):
    r = site.alice.post("/api/datasources", json={
        "name": "Local", "db_type": "sqlite", "file_path": sqlite_file, "password": "s3cret",
        "port": "5432", "description": "d", "extra": 1})
    assert r.status_code == 200, r.text
    record = r.json()["data"]
    assert list(record) == RECORD_KEYS
    assert record["owner_id"] == site.alice.id and record["port"] == 0
    assert record["extra_params"] == "" and record["host"] == ""
    stored = stored_password(site, record["id"])
    assert stored != "s3cret" and decipher(stored) == "s3cret"
    numeric = create_source(site.alice, password=1234, port=12.5)
    assert stored_password(site, numeric["id"]) == "" and numeric["port"] == 0


def test_create_needs_the_manage_permission(site):
    r = site.victor.post("/api/datasources", json={"name": "x", "db_type": "sqlite"})
    assert r.status_code == 403 and detail(r) == INSUFFICIENT


def test_list_and_read_by_owner(site, sqlite_file):
    mine = create_source(site.alice, name="alice's", file_path=sqlite_file)
    theirs = create_source(site.bob, name="bob's", file_path=sqlite_file)
    site.db.execute("INSERT INTO datasource_configs(name,db_type,owner_id) VALUES ('shared','sqlite',0)")
    shared = site.db.execute("SELECT max(id) FROM datasource_configs").fetchone()[0]

    def ids(client):
        r = client.get("/api/datasources")
        assert r.status_code == 200
        rows = r.json()["data"]
        assert all("password" not in row for row in rows)
        assert [row["id"] for row in rows] == sorted(row["id"] for row in rows)
        return {row["id"] for row in rows}

    assert {mine["id"], shared} <= ids(site.alice) and theirs["id"] not in ids(site.alice)
    assert {mine["id"], theirs["id"], shared} <= ids(site.admin)
    assert ids(site.victor) == {shared}

    assert site.alice.get(f"/api/datasources/{mine['id']}").json()["data"] == mine
    assert site.admin.get(f"/api/datasources/{mine['id']}").status_code == 200
    assert site.victor.get(f"/api/datasources/{shared}").status_code == 200
    for path in [f"/api/datasources/{theirs['id']}", "/api/datasources/999999"]:
        r = site.alice.get(path)
        assert r.status_code == 404 and detail(r) == NOT_FOUND
    for path in ["/api/datasources/abc", "/api/datasources/99999999999999999999/tables"]:
        r = site.srv.get(path)
        assert r.status_code == 404 and r.content == b"", path


def test_update_writes_present_keys_and_keeps_the_password(site, sqlite_file):
    record = create_source(site.alice, file_path=sqlite_file, password="first")
    path = f"/api/datasources/{record['id']}"
    first = stored_password(site, record["id"])
    for body in [{}, {"password": ""}, {"password": None}, {"unknown": 1}]:
        r = site.alice.put(path, json=body)
        assert r.status_code == 200 and r.json()["data"] == record, body
        assert stored_password(site, record["id"]) == first
    r = site.alice.put(path, json={"port": "3307", "description": None, "password": 42})
    assert r.status_code == 200
    changed = r.json()["data"]
    assert changed["port"] == 3307 and changed["description"] is None
    assert changed["updated_at"] == record["updated_at"] and "password" not in changed
    assert decipher(stored_password(site, record["id"])) == "42"
    assert site.alice.put(path, json={"port": 1.5}).json()["data"]["port"] == 1.5
    r = site.alice.put(path, json={"name": None})
    assert r.status_code == 500 and detail(r) == "Internal server error, please try again later"


def test_update_and_delete_refusals(site, sqlite_file):
    record = create_source(site.alice, file_path=sqlite_file)
    path = f"/api/datasources/{record['id']}"
    for client, status, text in [(site.bob, 404, NOT_FOUND), (site.victor, 403, INSUFFICIENT)]:
        r = client.put(path, json={"name": "taken"})
        assert (r.status_code, detail(r)) == (status, text)
        r = client.delete(path)
        assert (r.status_code, detail(r)) == (status, text)
    assert site.alice.get(path).json()["data"]["name"] == "src"
    r = site.alice.put("/api/datasources/999999", json={"name": "x"})
    assert r.status_code == 404 and detail(r) == NOT_FOUND


def test_delete_refuses_a_source_that_datasets_use(site, sqlite_file):
    record = create_source(site.alice, file_path=sqlite_file)
    path = f"/api/datasources/{record['id']}"
    r = site.alice.post("/api/datasets", json={"datasource_id": record["id"], "name": "d",
                                               "query_sql": "SELECT 1"})
    assert r.status_code == 200, r.text
    r = site.alice.delete(path)
    assert r.status_code == 400
    assert detail(r) == "This data source has 1 datasets and cannot be deleted"
    assert site.alice.get(path).status_code == 200


def test_delete(site, sqlite_file):
    record = create_source(site.alice, file_path=sqlite_file)
    path = f"/api/datasources/{record['id']}"
    r = site.alice.delete(path)
    assert r.status_code == 200 and r.json() == {"message": "Deleted successfully"}
    assert site.alice.get(path).status_code == 404
    assert site.alice.delete(path).status_code == 404
    other = create_source(site.bob, file_path=sqlite_file)
    assert site.admin.delete(f"/api/datasources/{other['id']}").status_code == 200


# ---- connection tests and table lists -----------------------------------------------------------

def test_sqlite_test_and_tables(site, sqlite_file, tmp_path):
    record = create_source(site.alice, file_path=sqlite_file)
    path = f"/api/datasources/{record['id']}"
    r = site.alice.post(path + "/test")
    assert r.status_code == 200 and r.json() == {"success": True}
    r = site.victor.post(path + "/test")
    assert r.status_code == 403 and detail(r) == INSUFFICIENT
    r = site.bob.post(path + "/test")
    assert r.status_code == 404 and detail(r) == NOT_FOUND
    r = site.alice.get(path + "/tables")
    assert r.status_code == 200 and r.json() == {"data": {"Ok": ["items", "other"]}}
    assert site.bob.get(path + "/tables").status_code == 404

    missing = create_source(site.alice, db_type="SQLite", file_path=str(tmp_path / "none.db"))
    r = site.alice.post(f"/api/datasources/{missing['id']}/test")
    assert r.json() == {"success": False}
    r = site.alice.get(f"/api/datasources/{missing['id']}/tables")
    assert r.status_code == 200 and list(r.json()["data"]) == ["Err"]
    assert not (tmp_path / "none.db").exists()


def test_unsupported_kinds(site):
    record = create_source(site.alice, db_type="oracle")
    r = site.alice.post(f"/api/datasources/{record['id']}/test")
    assert r.status_code == 400 and detail(r) == "Unsupported database type: oracle"
    r = site.alice.get(f"/api/datasources/{record['id']}/tables")
    assert r.status_code == 400 and detail(r) == "Unsupported database type"


def test_null_host_and_port_read_as_empty(site, sqlite_file):
    record = create_source(site.alice, file_path=sqlite_file)
    site.db.execute("UPDATE datasource_configs SET host=NULL, port=NULL, user=NULL, password=NULL "
                    "WHERE id=?", (record["id"],))
    path = f"/api/datasources/{record['id']}"
    r = site.alice.get(path)
    assert r.status_code == 200
    assert r.json()["data"]["host"] is None and r.json()["data"]["port"] is None
    assert site.alice.post(path + "/test").json() == {"success": True}
    assert site.alice.get(path + "/tables").json()["data"]["Ok"] == ["items", "other"]


@pytest.mark.parametrize("kind,column", [("mysql", "host"), ("postgresql", "port"),
                                         ("sqlite", "file_path")])
def test_a_null_column_the_kind_needs_makes_the_source_unreadable(site, kind, column):
    # Port 9 of this machine: were the row read with an empty host, a connection would be tried.
    record = create_source(site.alice, db_type=kind, host="127.0.0.1", port=9, user="u",
                           database="d", file_path="/nowhere/x.db")
    site.db.execute(f"UPDATE datasource_configs SET {column}=NULL WHERE id=?", (record["id"],))
    path = f"/api/datasources/{record['id']}"
    for r in [site.alice.post(path + "/test"), site.alice.get(path + "/tables")]:
        assert (r.status_code, detail(r)) == (404, "Data source not found")
    r = site.alice.post("/api/datasets", json={"datasource_id": record["id"], "name": "n" + kind,
                                               "query_sql": "SELECT 1"})
    assert r.status_code == 200, r.text
    r = site.alice.post(f"/api/datasets/{r.json()['data']['id']}/preview", json={})
    assert (r.status_code, detail(r)) == (400, "Associated data source not found")


def test_the_configuration_database_is_refused(site, sqlite_file):
    config = str(site.srv.data_dir / "tabulon.db")
    for file_path in [config, config + "-wal", str(site.srv.data_dir) + "/./tabulon.db"]:
        r = site.alice.post("/api/datasources", json={"name": "cfg", "db_type": "sqlite",
                                                      "file_path": file_path})
        assert r.status_code == 400 and detail(r) == CONFIG_DB_REFUSED, file_path
    record = create_source(site.alice, file_path=sqlite_file)
    path = f"/api/datasources/{record['id']}"
    r = site.alice.put(path, json={"file_path": config, "name": "changed"})
    assert r.status_code == 400 and detail(r) == CONFIG_DB_REFUSED
    assert site.alice.get(path).json()["data"] == record

    site.db.execute("UPDATE datasource_configs SET file_path=? WHERE id=?", (config, record["id"]))
    for r in [site.alice.post(path + "/test"), site.alice.get(path + "/tables")]:
        assert r.status_code == 400 and detail(r) == CONFIG_DB_REFUSED


@needs_mariadb
def test_mariadb_source(site):
    run_mariadb("DROP TABLE IF EXISTS ds_api_probe; CREATE TABLE ds_api_probe(id INT)")
    record = create_source(site.alice, **mariadb_source(name="maria"))
    path = f"/api/datasources/{record['id']}"
    assert site.alice.post(path + "/test").json() == {"success": True}
    tables = site.alice.get(path + "/tables").json()["data"]["Ok"]
    assert "ds_api_probe" in tables
    r = site.alice.put(path, json={"db_type": "MySQL"})
    assert r.json()["data"]["db_type"] == "MySQL"
    assert site.alice.post(path + "/test").json() == {"success": True}
    wrong = create_source(site.alice, **mariadb_source(password="wrong"))
    assert site.alice.post(f"/api/datasources/{wrong['id']}/test").json() == {"success": False}
    r = site.alice.get(f"/api/datasources/{wrong['id']}/tables")
    assert r.status_code == 200 and "Access denied" in r.json()["data"]["Err"]


@needs_pg
def test_postgresql_source(site):
    run_pg("DROP TABLE IF EXISTS ds_api_probe; CREATE TABLE ds_api_probe(id INT)")
    record = create_source(site.alice, **pg_source(name="pg"))
    path = f"/api/datasources/{record['id']}"
    assert site.alice.post(path + "/test").json() == {"success": True}
    assert "ds_api_probe" in site.alice.get(path + "/tables").json()["data"]["Ok"]
    site.alice.put(path, json={"password": ""})
    assert site.alice.post(path + "/test").json() == {"success": True}
    wrong = create_source(site.alice, **pg_source(password="wrong"))
    assert site.alice.post(f"/api/datasources/{wrong['id']}/test").json() == {"success": False}
    assert "Err" in site.alice.get(f"/api/datasources/{wrong['id']}/tables").json()["data"]
