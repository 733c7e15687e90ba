"""Report runs, table lists, connection tests and the app's SQL trial each hold one of a bounded
number of places, a share of them one user's: past the share a request is refused naming the
limit, past the server's places a run waits within its time-out; and a synchronous run, a trial or
a table list whose client leaves stops and lets go of its place."""
import json
import socket
import threading

import pytest

from report_setup import upload
from test_datasets import create_dataset, set_setting
from test_datasources import (Site, create_source, detail, make_sqlite_file, mariadb_source,
                              needs_mariadb, needs_pg, pg_source)
from test_preview_shares import ENDLESS_READ, statement_running, wait_until
from test_query_stops import running_mariadb, running_pg

SHARE_OF_RUNS = ("1 report runs of yours are running already, the most one user runs at once; "
                 "try again when one has finished")
SERVER_RUNS = ("1 report runs are running already, the most the server runs at once; try again "
               "when one has finished")
SHARE_OF_CHECKS = ("2 table lists and connection tests of yours are running already, the most "
                   "one user runs at once; try again when one has finished")
CLIENT_LEFT = "The client left before the run ended"


@pytest.fixture(scope="module")
def site(tmp_path_factory):
    s = Site(tmp_path_factory.mktemp("run_slots"),
             env={"TBN_RUN_SLOTS": "1", "TBN_RUN_SLOTS_PER_USER": "1"})
    yield s
    s.close()


def open_request(site, client, method, path, body=None):
    """A request sent on a connection of its own, left open with its answer unread."""
    payload = json.dumps(body).encode() if body is not None else b""
    head = (f"{method} {path} HTTP/1.1\r\nHost: 127.0.0.1\r\n"
            f"Authorization: {client.headers['Authorization']}\r\n"
            f"Content-Type: application/json\r\nContent-Length: {len(payload)}\r\n\r\n")
    connection = socket.create_connection(("127.0.0.1", site.srv.port))
    connection.sendall(head.encode() + payload)
    return connection


def report_of(client, source, name, sql):
    dataset = create_dataset(client, source, name=name, query_sql=sql)
    r = upload(client.srv, client.headers, name, name + ".txt",
               ("Rows: {% " + dataset["name"] + " %}\n").encode())
    assert r.status_code == 200, r.text
    return r.json()["data"]["id"]


def run(client, template_id):
    return client.post("/api/reports/run", json={"template_id": template_id, "param_values": {}})


def log_of(site, template_id):
    return site.db.execute("SELECT status, error_message FROM report_run_logs WHERE "
                           "template_id=? ORDER BY id DESC LIMIT 1", (template_id,)).fetchone()


@pytest.fixture(scope="module")
def reports(site, tmp_path_factory):
    folder = tmp_path_factory.mktemp("run_slot_files")
    endless_path = make_sqlite_file(folder / "endless.db")
    alice_source = create_source(site.alice, name="alice endless", file_path=endless_path)
    bob_source = create_source(site.bob, name="bob quick",
                               file_path=make_sqlite_file(folder / "quick.db"))
    return {"endless": report_of(site.alice, alice_source, "slot_endless", ENDLESS_READ),
            "alice quick": report_of(site.alice, alice_source, "slot_alice_quick",
                                     "SELECT count(*) AS n FROM items"),
            "bob quick": report_of(site.bob, bob_source, "slot_bob_quick",
                                   "SELECT name FROM items"),
            "path": endless_path}


def test_runs_past_the_places_wait_or_are_refused_and_a_left_run_stops(site, reports):
    held = open_request(site, site.alice, "POST", "/api/reports/run",
                        {"template_id": reports["endless"], "param_values": {}})
    try:
        wait_until(lambda: statement_running(reports["path"]), "alice's endless run runs")
        # Her share is taken: refused at once, naming it.
        r = run(site.alice, reports["alice quick"])
        assert r.status_code == 400 and detail(r) == SHARE_OF_RUNS
        # The server's one place is taken: bob waits within his time-out, then is told why.
        set_setting(site, "run_timeout", "0")  # read as the shortest wait, 1 s
        try:
            r = run(site.bob, reports["bob quick"])
        finally:
            set_setting(site, "run_timeout", "600")
        assert r.status_code == 504 and detail(r) == SERVER_RUNS
        # A run that waits goes on once the place is free.
        answers = []
        waiting = threading.Thread(target=lambda: answers.append(run(site.bob,
                                                                     reports["bob quick"])))
        waiting.start()
    finally:
        held.close()
    waiting.join(timeout=60)
    assert answers and answers[0].status_code == 200, answers and answers[0].text
    assert "item1" in answers[0].json()["data"]["content"]
    # Alice's run stopped its statement with her client, and its run-log row says so.
    wait_until(lambda: not statement_running(reports["path"]), "the left run's statement stops")
    assert log_of(site, reports["endless"]) == ("failed", CLIENT_LEFT)
    r = run(site.alice, reports["alice quick"])
    assert r.status_code == 200, r.text


LIVE_CASES = [
    pytest.param(pg_source, "SELECT pg_sleep(30) AS {marker}", running_pg, marks=needs_pg,
                 id="postgresql"),
    pytest.param(mariadb_source, "SELECT SLEEP(30) AS {marker}", running_mariadb,
                 marks=needs_mariadb, id="mariadb"),
]


@pytest.mark.parametrize("settings, sql, running", LIVE_CASES)
def test_a_run_whose_client_leaves_stops_its_statement_on_the_server(site, settings, sql,
                                                                     running):
    marker = f"left_run_{settings.__name__}"
    source = create_source(site.bob, name=f"left-{settings.__name__}", **settings())
    template_id = report_of(site.bob, source, marker, sql.format(marker=marker))
    held = open_request(site, site.bob, "POST", "/api/reports/run",
                        {"template_id": template_id, "param_values": {}})
    try:
        wait_until(lambda: running(marker) == 1, "the run's statement runs on the server")
    finally:
        held.close()
    wait_until(lambda: running(marker) == 0, "the statement stops once its client left", bound=15)
    wait_until(lambda: log_of(site, template_id) is not None, "the run is logged", bound=5)
    assert log_of(site, template_id) == ("failed", CLIENT_LEFT)


class SilentHost:
    """A listener that takes connections and never answers; counts those it took."""

    def __init__(self):
        self.listener = socket.create_server(("127.0.0.1", 0), backlog=64)
        self.port = self.listener.getsockname()[1]
        self.taken = []
        self.thread = threading.Thread(target=self._accept, daemon=True)
        self.thread.start()

    def _accept(self):
        while True:
            try:
                connection, _ = self.listener.accept()
            except OSError:
                return
            self.taken.append(connection)

    def close(self):
        self.listener.close()
        for connection in self.taken:
            connection.close()


@pytest.fixture
def silent_host():
    host = SilentHost()
    yield host
    host.close()


SILENT_KINDS = [pytest.param("postgresql", id="postgresql"),
                pytest.param("mariadb", id="mariadb")]


@pytest.mark.parametrize("db_type", SILENT_KINDS)
def test_look_ups_of_a_silent_host_take_a_share_and_leave_others_answered(site, silent_host,
                                                                         db_type, tmp_path):
    source = create_source(site.alice, name=f"silent {db_type}", db_type=db_type,
                           host="127.0.0.1", port=silent_host.port, user="u", password="p",
                           database="d")
    working = create_source(site.alice, name=f"working {db_type}",
                            file_path=make_sqlite_file(tmp_path / "working.db"))
    bobs = create_source(site.bob, name=f"bob {db_type}",
                         file_path=make_sqlite_file(tmp_path / "bob.db"))
    held = [open_request(site, site.alice, "GET", f"/api/datasources/{source['id']}/tables"),
            open_request(site, site.alice, "POST", f"/api/datasources/{source['id']}/test")]
    try:
        wait_until(lambda: len(silent_host.taken) >= 2, "both look-ups reach the silent host")
        for method, path in [("get", f"/api/datasources/{working['id']}/tables"),
                             ("post", f"/api/datasources/{working['id']}/test")]:
            r = getattr(site.alice, method)(path)
            assert r.status_code == 400 and detail(r) == SHARE_OF_CHECKS, (path, r.text)
        # Everyone else is answered as if nothing ran.
        r = site.victor.get("/api/datasources")
        assert r.status_code == 200, r.text
        r = site.bob.post(f"/api/datasources/{bobs['id']}/test")
        assert r.status_code == 200 and r.json()["success"] is True, r.text
    finally:
        for connection in held:
            connection.close()
    # Her look-ups let go of their places once the connector's time-out has passed.
    wait_until(lambda: site.alice.get(f"/api/datasources/{working['id']}/tables").status_code
               == 200,
               "alice's places are free again", bound=30)


def test_the_apps_sql_trial_whose_client_leaves_stops(site, tmp_path):
    path = make_sqlite_file(tmp_path / "trial.db")
    source = create_source(site.alice, name="trial endless", file_path=path)
    dataset = create_dataset(site.alice, source, name="trial_endless", query_sql=ENDLESS_READ)
    held = open_request(site, site.admin, "POST", f"/api/admin/datasets/{dataset['id']}/test_sql",
                        {})
    try:
        wait_until(lambda: statement_running(path), "the trial runs")
    finally:
        held.close()
    wait_until(lambda: not statement_running(path), "the trial stops once its client left")


def test_the_apps_sql_trial_stops_at_the_preview_time_out(site, tmp_path):
    path = make_sqlite_file(tmp_path / "trial_timed.db")
    source = create_source(site.alice, name="trial timed", file_path=path)
    dataset = create_dataset(site.alice, source, name="trial_timed", query_sql=ENDLESS_READ)
    set_setting(site, "preview_timeout", "1")
    try:
        r = site.admin.post(f"/api/admin/datasets/{dataset['id']}/test_sql", json={})
    finally:
        set_setting(site, "preview_timeout", "120")
    assert r.status_code == 504, r.text
    assert detail(r) == ("Query timeout (exceeded 1 seconds). Increase the timeout or optimize "
                         "the SQL.")
    wait_until(lambda: not statement_running(path), "the timed-out trial's statement stops")
