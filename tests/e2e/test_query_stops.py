"""A preview or a report run that times out stops its statement on the database server too, where
the server lets a client do so: the statement is gone from the server's list of running ones soon
after the 504."""
import subprocess
import time

import pytest

from test_datasources import (LIVE_DB, LIVE_PASSWORD, LIVE_USER, MARIADB_PORT, create_source,
                              mariadb_source, needs_mariadb, needs_pg, pg_source, run_pg,
                              site_fixture)
from report_setup import upload
from test_datasets import create_dataset, set_setting
from test_sqlite_bounds import timed_out_preview

site = site_fixture("query_stops")


def mariadb_value(sql):
    done = subprocess.run(["mariadb", "--no-defaults", "-N", "-B", "-h127.0.0.1",
                           f"-P{MARIADB_PORT}", f"-u{LIVE_USER}", f"-p{LIVE_PASSWORD}", LIVE_DB,
                           "-e", sql], check=True, capture_output=True, text=True)
    return done.stdout.strip()


def running_pg(marker):
    return int(run_pg("SELECT count(*) FROM pg_stat_activity WHERE state = 'active' AND "
                      f"query LIKE '%{marker}%' AND pid <> pg_backend_pid()"))


def running_mariadb(marker):
    return int(mariadb_value("SELECT count(*) FROM information_schema.PROCESSLIST WHERE "
                             f"INFO LIKE '%{marker}%' AND ID <> CONNECTION_ID()"))


CASES = [
    pytest.param(pg_source, "SELECT pg_sleep(30) AS {marker}", running_pg, marks=needs_pg,
                 id="postgresql"),
    pytest.param(mariadb_source, "SELECT SLEEP(30) AS {marker}", running_mariadb,
                 marks=needs_mariadb, id="mariadb"),
]


def stops_soon(running, marker):
    for _ in range(40):
        if running(marker) == 0:
            break
        time.sleep(0.05)
    assert running(marker) == 0


@pytest.mark.parametrize("settings, sql, running", CASES)
def test_a_timed_out_preview_stops_the_statement_on_the_server(site, settings, sql, running):
    marker = f"stop_marker_{settings.__name__}"
    source = create_source(site.alice, name=f"live-{settings.__name__}", **settings())
    timed_out_preview(site, source, sql.format(marker=marker))
    stops_soon(running, marker)


@pytest.mark.parametrize("settings, sql, running", CASES)
def test_a_timed_out_run_stops_the_statement_on_the_server(site, settings, sql, running):
    marker = f"run_marker_{settings.__name__}"
    source = create_source(site.alice, name=f"run-{settings.__name__}", **settings())
    dataset = create_dataset(site.alice, source, query_sql=sql.format(marker=marker))
    r = upload(site.srv, site.alice.headers, marker, marker + ".txt",
               ("{% " + dataset["name"] + " %}").encode())
    assert r.status_code == 200, r.text
    set_setting(site, "run_timeout", "1")
    try:
        r = site.alice.post("/api/reports/run",
                            json={"template_id": r.json()["data"]["id"], "param_values": {}})
    finally:
        set_setting(site, "run_timeout", "600")
    assert r.status_code == 504 and "Report run timeout (exceeded 1 seconds)" in r.text
    stops_soon(running, marker)
