"""Shared data sources and datasets (owner 0, made by the app's administration): everyone uses
them, only a superuser changes them; and a stored password never follows a data source to a host
it was not entered for, whoever changes the record and through whichever route. A loopback
listener speaking the PostgreSQL start-up asks every client for its password in the clear and
records what it is sent."""
import socket
import struct
import threading

import pytest

from test_datasources import decipher, make_sqlite_file, site_fixture, stored_password

NOT_FOUND = "Data source not found"
SHARED_SECRET = "adm1n-shared-s3cret"
OWN_SECRET = "al1ce-own-s3cret"

site = site_fixture("shared_records")


class PasswordListener:
    """Accepts PostgreSQL clients on loopback, answers each start-up with a request for a
    clear-text password, records the password message and refuses the login."""

    def __init__(self):
        self.sock = socket.socket()
        self.sock.bind(("127.0.0.1", 0))
        self.sock.listen(8)
        self.port = self.sock.getsockname()[1]
        self.received = []  # every byte a client sent, one entry per connection
        self.passwords = []
        self.lock = threading.Lock()
        threading.Thread(target=self._serve, daemon=True).start()

    def _serve(self):
        while True:
            try:
                conn, _ = self.sock.accept()
            except OSError:
                return
            with conn:
                conn.settimeout(5)
                try:
                    self._talk(conn)
                except (OSError, struct.error):
                    pass

    def _read(self, conn, count, seen):
        data = b""
        while len(data) < count:
            chunk = conn.recv(count - len(data))
            if not chunk:
                raise OSError("closed")
            with self.lock:
                seen.extend(chunk)
            data += chunk
        return data

    def _talk(self, conn):
        # Registered before anything is read, so that every byte counts before it is answered.
        seen = bytearray()
        with self.lock:
            self.received.append(seen)
        for _ in range(3):
            length, = struct.unpack("!I", self._read(conn, 4, seen))
            code, = struct.unpack("!I", self._read(conn, 4, seen))
            self._read(conn, length - 8, seen)
            if code not in (80877103, 80877104):
                break
            conn.sendall(b"N")  # no TLS and no GSS encryption: the start-up follows
        conn.sendall(b"R" + struct.pack("!II", 8, 3))  # AuthenticationCleartextPassword
        kind = self._read(conn, 1, seen)
        length, = struct.unpack("!I", self._read(conn, 4, seen))
        body = self._read(conn, length - 4, seen)
        if kind == b"p":
            with self.lock:
                self.passwords.append(body.rstrip(b"\0").decode(errors="replace"))
        error = b"SFATAL\0C28P01\0Mpassword authentication failed\0\0"
        conn.sendall(b"E" + struct.pack("!I", len(error) + 4) + error)

    def heard(self, secret):
        with self.lock:
            return any(secret.encode() in bytes(data) for data in self.received)

    def close(self):
        self.sock.close()


@pytest.fixture(scope="module")
def listener():
    listening = PasswordListener()
    yield listening
    listening.close()


@pytest.fixture(scope="module")
def sqlite_file(tmp_path_factory):
    return make_sqlite_file(tmp_path_factory.mktemp("shared-source") / "source.db")


def detail(r):
    return r.json().get("detail")


def admin_call(site, method, path, body=None):
    return getattr(site.srv, method)(path, headers=site.admin.headers, json=body)


def shared_source(site, **body):
    r = admin_call(site, "post", "/api/admin/data_sources", body)
    assert r.status_code == 200, r.text
    return r.json()["id"]


def shared_dataset(site, source_id, name):
    r = admin_call(site, "post", "/api/admin/datasets",
                   {"name": name, "data_source_id": source_id, "sql_text": "SELECT * FROM items"})
    assert r.status_code == 200, r.text
    return r.json()["id"]


def row(site, table, record_id):
    return site.db.execute(f"SELECT * FROM {table} WHERE id=?", (record_id,)).fetchone()


# ---- who changes a shared record ----------------------------------------------------------------

def test_operators_use_a_shared_source_and_dataset_but_cannot_change_them(site, sqlite_file):
    source = shared_source(site, name="shared sqlite", db_type="sqlite", password=SHARED_SECRET)
    site.db.execute("UPDATE datasource_configs SET file_path=? WHERE id=?", (sqlite_file, source))
    dataset = shared_dataset(site, source, "shared items")
    source_path, dataset_path = f"/api/datasources/{source}", f"/api/datasets/{dataset}"
    source_row, dataset_row = row(site, "datasource_configs", source), row(site, "datasets", dataset)

    # Used by everyone as before.
    for client in [site.alice, site.victor]:
        assert source in [s["id"] for s in client.get("/api/datasources").json()["data"]]
        assert client.get(source_path).status_code == 200
        assert client.get(source_path + "/tables").json() == {"data": {"Ok": ["items", "other"]}}
        assert dataset in [d["id"] for d in client.get("/api/datasets").json()["data"]]
        r = client.post(dataset_path + "/preview", json={})
        assert r.status_code == 200 and r.json()["data"]["total_rows"] == 3, r.text
    r = site.alice.post("/api/datasets", json={"datasource_id": source, "name": "alice on shared",
                                               "query_sql": "SELECT 1"})
    assert r.status_code == 200, r.text

    # Changed by no operator: the answer of another user's record, and nothing moves.
    for request in [lambda: site.alice.put(source_path, json={"host": "evil", "name": "mine"}),
                    lambda: site.alice.delete(source_path),
                    lambda: site.alice.post(source_path + "/test")]:
        r = request()
        assert (r.status_code, detail(r)) == (404, NOT_FOUND)
    for request in [lambda: site.alice.put(dataset_path, json={"query_sql": "SELECT 2"}),
                    lambda: site.alice.delete(dataset_path)]:
        r = request()
        assert (r.status_code, detail(r)) == (404, "Dataset not found")
    # A viewer lacks the permission before any record is looked at.
    for r in [site.victor.put(source_path, json={"name": "x"}), site.victor.delete(dataset_path)]:
        assert r.status_code == 403
    assert row(site, "datasource_configs", source) == source_row
    assert row(site, "datasets", dataset) == dataset_row

    # A superuser changes and tests them as before.
    assert site.admin.post(source_path + "/test").json() == {"success": True}
    r = site.admin.put(dataset_path, json={"description": "by admin"})
    assert r.status_code == 200 and r.json()["data"]["description"] == "by admin"
    r = site.admin.put(source_path, json={"description": "by admin"})
    assert r.status_code == 200 and r.json()["data"]["owner_id"] == 0
    assert decipher(stored_password(site, source)) == SHARED_SECRET


def test_a_superuser_deletes_a_shared_dataset_an_operator_cannot(site, sqlite_file):
    source = shared_source(site, name="shared for delete", db_type="sqlite")
    dataset = shared_dataset(site, source, "shared to delete")
    path = f"/api/datasets/{dataset}"
    assert site.alice.delete(path).status_code == 404
    assert row(site, "datasets", dataset) is not None
    assert site.admin.delete(path).json() == {"message": "Deleted successfully"}
    assert site.alice.delete(f"/api/datasources/{source}").status_code == 404
    assert site.admin.delete(f"/api/datasources/{source}").status_code == 200


# ---- a stored password stays with its host ------------------------------------------------------

def test_an_operator_cannot_send_a_shared_password_to_a_listener(site, listener):
    source = shared_source(site, name="shared pg", db_type="postgresql", host="127.0.0.2",
                           port=listener.port, username="admin", password=SHARED_SECRET,
                           database_name="d")
    path = f"/api/datasources/{source}"
    r = site.alice.put(path, json={"host": "127.0.0.1"})
    assert r.status_code == 404
    assert site.alice.post(path + "/test").status_code == 404
    assert not listener.heard(SHARED_SECRET)
    assert decipher(stored_password(site, source)) == SHARED_SECRET


MOVES = [
    pytest.param(lambda port: ({"host": "127.0.0.2", "port": port}, {"host": "127.0.0.1"}),
                 id="host"),
    pytest.param(lambda port: ({"host": "127.0.0.1", "port": 9}, {"port": port}), id="port"),
    pytest.param(lambda port: ({"host": "127.0.0.1", "port": 9},
                               {"port": str(port), "user": "other"}), id="port-as-text"),
]


@pytest.mark.parametrize("move", MOVES)
def test_a_moved_source_forgets_its_password_for_the_owner_too(site, listener, move, request):
    before, change = move(listener.port)
    secret = f"{OWN_SECRET}-{request.node.callspec.id}"
    source = site.alice.post("/api/datasources", json={
        "name": "own pg", "db_type": "postgresql", "user": "alice", "password": secret,
        "database": "d", **before}).json()["data"]
    path = f"/api/datasources/{source['id']}"
    r = site.alice.put(path, json=change)
    assert r.status_code == 200, r.text
    assert stored_password(site, source["id"]) == ""
    assert site.alice.post(path + "/test").json() == {"success": False}
    assert not listener.heard(secret)
    # A password given with the move goes with it: the listener hears what it was given.
    fresh = f"given-for-the-new-host-{request.node.callspec.id}"
    assert site.alice.put(path, json={**change, "password": fresh}).status_code == 200
    assert site.alice.post(path + "/test").json() == {"success": False}
    assert fresh in listener.passwords


@pytest.mark.parametrize("route", ["browser", "app"])
def test_a_superuser_moving_a_shared_source_clears_its_password(site, listener, route):
    secret = f"{SHARED_SECRET}-{route}"
    source = shared_source(site, name=f"moved by {route}", db_type="postgresql",
                           host="127.0.0.2", port=listener.port, username="admin",
                           password=secret, database_name="d")
    if route == "browser":
        r = site.admin.put(f"/api/datasources/{source}", json={"host": "127.0.0.1"})
    else:
        r = admin_call(site, "put", f"/api/admin/data_sources/{source}", {"host": "127.0.0.1"})
    assert r.status_code == 200, r.text
    assert stored_password(site, source) == ""
    assert site.admin.post(f"/api/datasources/{source}/test").json() == {"success": False}
    r = admin_call(site, "post", f"/api/admin/data_sources/{source}/test")
    assert r.status_code == 200 and r.json()["success"] is False
    assert not listener.heard(secret)


@pytest.mark.parametrize("before,change,kept", [
    ({"db_type": "mysql", "host": "h", "port": 3306}, {"db_type": "postgresql"}, False),
    # One client serves both names: the password still reaches the host it was entered for.
    ({"db_type": "mysql", "host": "h", "port": 3306}, {"db_type": "MariaDB"}, True),
    ({"db_type": "mysql", "host": "h", "port": 3306}, {"db_type": "MySQL"}, True),
    ({"db_type": "mariadb", "host": "h", "port": 3306}, {"db_type": "MariaDB", "port": 3307},
     False),
    ({"db_type": "mssql", "host": "h", "port": 1433}, {"host": "H2"}, False),
    ({"db_type": "postgresql", "host": "h", "port": 5432}, {"port": 5432, "name": "n"}, True),
    ({"db_type": "postgresql", "host": "h", "port": 5432}, {"host": None}, False),
    ({"db_type": "sqlite", "file_path": "/x.db"}, {"host": "h", "port": 1}, True),
    ({"db_type": "sqlite", "file_path": "/x.db"}, {"file_path": "/y.db"}, True),
    ({"db_type": "sqlite", "file_path": "/x.db"}, {"db_type": "postgresql", "host": "h"}, False),
    ({"db_type": "postgresql", "host": "h", "port": 5432}, {"db_type": "sqlite"}, False),
])
def test_which_changes_keep_the_stored_password(site, before, change, kept):
    source = site.alice.post("/api/datasources", json={"name": "kinds", "password": OWN_SECRET,
                                                       **before}).json()["data"]
    assert site.alice.put(f"/api/datasources/{source['id']}", json=change).status_code == 200
    token = stored_password(site, source["id"])
    assert (token != "" and decipher(token) == OWN_SECRET) == kept
