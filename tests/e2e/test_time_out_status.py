"""A query past its time-out, on every road that waits for one: answered 504, which a browser does
not send again by itself as it does a 408, with the time-out text unchanged; a run is logged once
for the one request."""
import pytest

from test_datasets import set_setting
from test_datasources import detail, site_fixture
from test_preview_shares import TIMED_OUT, statement_running, wait_until
from test_run_timeout import RUN_TIMED_OUT, endless_report  # noqa: F401 (a fixture)

site = site_fixture("time_out_status")


@pytest.fixture(scope="module")
def endless(site, endless_report):
    """Alice's report on a dataset that never ends on its own, the dataset, and its file."""
    report, path = endless_report
    dataset, = site.db.execute("SELECT id FROM datasets WHERE name = 'endless_run'").fetchone()
    return {"report": report, "dataset": dataset, "path": path}


def run_logs(site):
    return site.db.execute("SELECT template_name, status, error_message FROM report_run_logs "
                           "ORDER BY id").fetchall()


# The road, who takes it, the setting that bounds its wait, the request, and the run-log rows it
# leaves. The app's run is the superuser's, who needs no grant for Alice's report; the app's
# failed runs are not logged.
ROADS = [
    pytest.param("alice", "run_timeout",
                 lambda e: ("/api/reports/run", {"template_id": e["report"], "param_values": {}}),
                 RUN_TIMED_OUT, 1, id="browser run"),
    pytest.param("admin", "run_timeout",
                 lambda e: (f"/api/reports/{e['report']}/execute", {"params": {}}),
                 "Execution failed: " + RUN_TIMED_OUT, 0, id="app run"),
    pytest.param("alice", "preview_timeout",
                 lambda e: (f"/api/datasets/{e['dataset']}/preview", {}),
                 TIMED_OUT, 0, id="data preview"),
    pytest.param("alice", "preview_timeout",
                 lambda e: ("/api/aliases/preview", {"marker_text": "endless_run", "params": {}}),
                 TIMED_OUT, 0, id="alias preview"),
]


@pytest.mark.parametrize("who, setting, request_of, text, logged", ROADS)
def test_a_time_out_answers_504_with_its_text_and_logs_one_run(site, endless, who, setting,
                                                                request_of, text, logged):
    path, body = request_of(endless)
    before = run_logs(site)
    set_setting(site, setting, "0")  # read as the shortest wait, 1 s
    try:
        r = getattr(site, who).post(path, json=body)
    finally:
        set_setting(site, setting, "600" if setting == "run_timeout" else "120")
    assert (r.status_code, detail(r)) == (504, text)
    assert run_logs(site)[len(before):] == [("Endless", "failed", text)] * logged
    wait_until(lambda: not statement_running(endless["path"]), "the statement stops")
