"""A query past its time-out, on every road that waits for one: answered 504, which a browser does
not send again by itself as it does a 408, with the time-out text unchanged; a run is logged once
for the one request."""
import pytest

from report_setup import upload
from test_datasets import create_dataset, set_setting
from test_datasources import create_source, detail, make_sqlite_file, site_fixture
from test_preview_shares import ENDLESS_READ, TIMED_OUT, statement_running, wait_until

site = site_fixture("time_out_status")

RUN_TIMED_OUT = ("Report run timeout (exceeded 1 seconds). Increase the run timeout in Settings "
                 "or optimize the SQL.")


@pytest.fixture(scope="module")
def endless(site, tmp_path_factory):
    """A dataset that never ends on its own, a report that names it, and the file it reads."""
    path = make_sqlite_file(tmp_path_factory.mktemp("time_out_status") / "endless.db")
    source = create_source(site.admin, name="endless", file_path=path)
    dataset = create_dataset(site.admin, source, name="endless_rows", query_sql=ENDLESS_READ)
    r = upload(site.srv, site.admin.headers, "Endless report", "endless.txt",
               "Rows: {% endless_rows %}\n".encode())
    assert r.status_code == 200, r.text
    return {"dataset": dataset["id"], "report": r.json()["data"]["id"], "path": path}


def run_logs(site):
    return site.db.execute("SELECT template_name, status, error_message FROM report_run_logs "
                           "ORDER BY id").fetchall()


# The road, the setting that bounds its wait, the request, and the run-log rows it leaves.
ROADS = [
    pytest.param("run_timeout", lambda e: ("/api/reports/run",
                                           {"template_id": e["report"], "param_values": {}}),
                 RUN_TIMED_OUT, 1, id="browser run"),
    pytest.param("run_timeout", lambda e: (f"/api/reports/{e['report']}/execute", {"params": {}}),
                 RUN_TIMED_OUT, 1, id="app run"),
    pytest.param("preview_timeout", lambda e: (f"/api/datasets/{e['dataset']}/preview", {}),
                 TIMED_OUT, 0, id="data preview"),
    pytest.param("preview_timeout", lambda e: ("/api/aliases/preview",
                                               {"marker_text": "endless_rows", "params": {}}),
                 TIMED_OUT, 0, id="alias preview"),
]


@pytest.mark.parametrize("setting, request_of, text, logged", ROADS)
def test_a_time_out_answers_504_with_its_text_and_logs_one_run(site, endless, setting,
                                                                request_of, text, logged):
    path, body = request_of(endless)
    before = run_logs(site)
    set_setting(site, setting, "0")  # read as the shortest wait, 1 s
    try:
        r = site.admin.post(path, json=body)
    finally:
        set_setting(site, setting, "600" if setting == "run_timeout" else "120")
    assert (r.status_code, detail(r)) == (504, text)
    assert run_logs(site)[len(before):] == [("Endless report", "failed", text)] * logged
    wait_until(lambda: not statement_running(endless["path"]), "the statement stops")
