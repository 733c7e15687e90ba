"""What one caller's previews may hold: a share of the running previews, so that another user's
preview still runs; and no statement left running once its preview has timed out or its client
has gone, marker alias previews included."""
import json
import socket
import sqlite3
import threading
import time

import pytest

from test_datasets import create_dataset, preview, set_setting
from test_datasources import create_source, detail, make_sqlite_file, site_fixture

site = site_fixture("preview_shares")

# Runs until it is stopped, and reads a table of its file all the while, so that the file is
# locked as long as the statement runs.
ENDLESS_READ = ("WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) "
                "SELECT count(*) AS n FROM c, items")
SHARE_REFUSED = ("Query execution failed: 2 data previews of yours are running already, the most "
                 "one user runs at once; try again when one has finished")
TIMED_OUT = "Query timeout (exceeded 1 seconds). Increase the timeout or optimize the SQL."


def statement_running(path):
    """True while a statement of another connection reads the file."""
    probe = sqlite3.connect(path, timeout=0, isolation_level=None)
    try:
        probe.execute("BEGIN EXCLUSIVE")
    except sqlite3.OperationalError:
        return True
    else:
        probe.execute("ROLLBACK")
        return False
    finally:
        probe.close()


def wait_until(condition, what, bound=20):
    deadline = time.monotonic() + bound
    while not condition():
        assert time.monotonic() < deadline, what
        time.sleep(0.05)


def open_post(site, client, path, body):
    """A POST sent on a connection of its own, left open with its answer unread."""
    payload = json.dumps(body).encode()
    head = (f"POST {path} HTTP/1.1\r\nHost: 127.0.0.1\r\n"
            f"Authorization: {client.headers['Authorization']}\r\n"
            f"Content-Type: application/json\r\nContent-Length: {len(payload)}\r\n\r\n")
    connection = socket.create_connection(("127.0.0.1", site.srv.port))
    connection.sendall(head.encode() + payload)
    return connection


def slow_dataset(client, path, name=None):
    source = create_source(client, name=f"slow {path.name}", file_path=make_sqlite_file(path))
    fields = {"name": name} if name else {}
    return create_dataset(client, source, query_sql=ENDLESS_READ, **fields), str(path)


def quick_dataset(client, path):
    source = create_source(client, name=f"quick {path.name}", file_path=make_sqlite_file(path))
    return create_dataset(client, source, query_sql="SELECT count(*) AS n FROM items")


def data_preview_request(dataset):
    return f"/api/datasets/{dataset['id']}/preview", {}


def alias_preview_request(dataset):
    return "/api/aliases/preview", {"marker_text": dataset["name"], "params": {}}


def test_one_users_previews_leave_room_for_everyone_elses(site, tmp_path):
    slow = [slow_dataset(site.alice, tmp_path / f"alice{i}.db") for i in range(2)]
    quick = {client.id: quick_dataset(client, tmp_path / f"quick{client.id}.db")
             for client in (site.alice, site.bob, site.admin)}
    held = [open_post(site, site.alice, *data_preview_request(dataset)) for dataset, _ in slow]
    try:
        wait_until(lambda: all(statement_running(path) for _, path in slow),
                   "alice's two slow previews run")
        r = preview(site.alice, quick[site.alice.id])
        assert r.status_code == 400 and detail(r) == SHARE_REFUSED
        for client in (site.bob, site.admin):
            r = preview(client, quick[client.id])
            assert r.status_code == 200, r.text
            assert r.json()["data"]["rows"] == [{"n": 3}]
    finally:
        for connection in held:
            connection.close()
    # Her previews stopped with their clients: she has her share again.
    wait_until(lambda: not any(statement_running(path) for _, path in slow),
               "the slow statements stop once their clients have left")
    wait_until(lambda: preview(site.alice, quick[site.alice.id]).status_code == 200,
               "alice's slots are free again", bound=10)


@pytest.mark.parametrize("request_of", [alias_preview_request, data_preview_request],
                         ids=["alias preview", "data preview"])
def test_a_preview_whose_client_leaves_stops_its_statement(site, tmp_path, request_of):
    dataset, path = slow_dataset(site.bob, tmp_path / "left.db",
                                 name=f"left_{request_of.__name__}")
    connection = open_post(site, site.bob, *request_of(dataset))
    try:
        wait_until(lambda: statement_running(path), "the slow preview runs")
    finally:
        connection.close()
    wait_until(lambda: not statement_running(path), "the statement stops once its client left")
    wait_until(lambda: f"data preview of user {site.bob.id} stopped: its client left"
               in site.srv.stdout_text() + site.srv.stderr_text(), "the log names the stop",
               bound=5)


def test_an_alias_preview_past_its_time_out_stops_and_gives_its_slot_back(site, tmp_path):
    client = site.sign_up("tessa", "operator")
    slow = [slow_dataset(client, tmp_path / f"timed{i}.db", name=f"timed_{i}") for i in range(2)]
    answers = []
    set_setting(site, "preview_timeout", "0")  # read as the shortest wait, 1 s
    try:
        threads = [threading.Thread(target=lambda d=d: answers.append(client.post(
            "/api/aliases/preview", json={"marker_text": "{% " + d["name"] + " %}"})))
            for d, _ in slow]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
    finally:
        set_setting(site, "preview_timeout", "120")
    assert [(r.status_code, detail(r)) for r in answers] == [(504, TIMED_OUT)] * 2
    wait_until(lambda: not any(statement_running(path) for _, path in slow),
               "the timed-out statements stop")
    # Both of her slots are free again: two slow previews run side by side.
    held = [open_post(site, client, *alias_preview_request(d)) for d, _ in slow]
    try:
        wait_until(lambda: all(statement_running(path) for _, path in slow),
                   "two previews of hers run again")
    finally:
        for connection in held:
            connection.close()
    wait_until(lambda: not any(statement_running(path) for _, path in slow),
               "the statements stop once their clients have left")
