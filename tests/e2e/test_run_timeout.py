"""A report run past the `run_timeout` setting: its statement is stopped, and the run fails with
the time-out text, in the run log and the server log too, whether it ran in the request or in
the background."""
import pytest

from report_setup import upload
from test_datasets import create_dataset, set_setting
from test_datasources import create_source, detail, make_sqlite_file, site_fixture
from test_preview_shares import ENDLESS_READ, statement_running, wait_until

site = site_fixture("run_timeout")

RUN_TIMED_OUT = ("Report run timeout (exceeded 1 seconds). Increase the run timeout in Settings "
                 "or optimize the SQL.")


@pytest.fixture(scope="module")
def endless_report(site, tmp_path_factory):
    path = make_sqlite_file(tmp_path_factory.mktemp("run_timeout") / "endless.db")
    source = create_source(site.alice, name="endless", file_path=path)
    create_dataset(site.alice, source, name="endless_run", query_sql=ENDLESS_READ)
    r = upload(site.srv, site.alice.headers, "Endless", "endless.txt",
               "Rows: {% endless_run %}\n".encode())
    assert r.status_code == 200, r.text
    return r.json()["data"]["id"], path


@pytest.fixture
def short_run_timeout(site):
    set_setting(site, "run_timeout", "0")  # read as the shortest wait, 1 s
    yield
    set_setting(site, "run_timeout", "600")


def last_log(site):
    return site.db.execute("SELECT template_name, status, error_message FROM report_run_logs "
                           "ORDER BY id DESC LIMIT 1").fetchone()


def test_a_run_past_its_time_out_fails_and_is_logged(site, endless_report, short_run_timeout):
    template_id, path = endless_report
    r = site.alice.post("/api/reports/run", json={"template_id": template_id, "param_values": {}})
    assert r.status_code == 504 and detail(r) == RUN_TIMED_OUT
    assert last_log(site) == ("Endless", "failed", RUN_TIMED_OUT)
    wait_until(lambda: not statement_running(path), "the run's statement stops")
    assert f"failed: {RUN_TIMED_OUT}" in site.srv.stdout_text() + site.srv.stderr_text()


def test_a_background_run_past_its_time_out_fails(site, endless_report, short_run_timeout):
    template_id, path = endless_report
    r = site.alice.post("/api/reports/run-async",
                        json={"template_id": template_id, "param_values": {}})
    assert r.status_code == 200, r.text
    task_id = r.json()["data"]["task_id"]

    def task():
        return site.alice.get(f"/api/reports/tasks/{task_id}").json()["data"]
    wait_until(lambda: task()["status"] == "failed", "the background run fails")
    assert task()["error"] == RUN_TIMED_OUT
    wait_until(lambda: not statement_running(path), "the run's statement stops")
