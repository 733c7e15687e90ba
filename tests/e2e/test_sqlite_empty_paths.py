"""A SQLite data source whose file path names no file, being empty, blank or a URI without a
name: SQLite would open a new temporary database for it and every query would "succeed" on
nothing. Its test, its table list, a preview and a report run fail instead, saying why."""
import pytest

from report_setup import upload
from test_datasets import create_dataset, preview
from test_datasources import create_source, detail, site_fixture

site = site_fixture("sqlite_empty_paths")

EMPTY = "The file path is empty"


@pytest.mark.parametrize("file_path", ["", " ", "\t \r\n", "file:", "file:?mode=ro",
                                       "file://localhost"],
                         ids=["empty", "blank", "white space", "bare uri", "uri query only",
                              "uri host only"])
def test_a_source_without_a_file_name_fails_everywhere(site, file_path):
    source = create_source(site.alice, name=f"no file {file_path!r}", file_path=file_path)
    path = f"/api/datasources/{source['id']}"
    assert site.alice.post(path + "/test").json() == {"success": False}
    r = site.alice.get(path + "/tables")
    assert (r.status_code, r.json()) == (200, {"data": {"Err": EMPTY}})

    dataset = create_dataset(site.alice, source, query_sql="SELECT 1 AS one")
    r = preview(site.alice, dataset)
    assert (r.status_code, detail(r)) == (400, "Query execution failed: " + EMPTY)

    r = upload(site.srv, site.alice.headers, f"No file {source['id']}", "none.txt",
               ("One: {% " + dataset["name"] + " %}").encode())
    assert r.status_code == 200, r.text
    r = site.alice.post("/api/reports/run",
                        json={"template_id": r.json()["data"]["id"], "param_values": {}})
    assert r.status_code != 200 and EMPTY in detail(r), r.text
