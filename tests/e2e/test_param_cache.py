"""The parameter cache of "/api/param-cache": saving, reading and clearing one key, the keys that
belong to a template or dataset, a damaged or unwritable cache file, and report runs writing it."""
import json

import pytest

from report_setup import CSV_TEXT, create_sales_source, four_accounts, make_sales_db, upload
from test_aliases import call, detail, immutable

INSUFFICIENT = "Insufficient permissions"


@pytest.fixture(scope="module")
def users(srv, db):
    return four_accounts(srv, db)


def cache_path(srv):
    return srv.data_dir / "uploads" / "data" / "param_cache.json"


def stored(srv):
    return json.loads(cache_path(srv).read_text())


@pytest.fixture
def empty_cache(srv):
    if cache_path(srv).exists():
        cache_path(srv).unlink()
    yield cache_path(srv)


def save(srv, user, body):
    return call(srv, user, "post", "/api/param-cache", json=body)


def get(srv, user, key):
    return call(srv, user, "get", f"/api/param-cache/{key}")


def test_every_route_needs_a_token(srv):
    for method, path in [("post", "/api/param-cache"), ("get", "/api/param-cache/1"),
                         ("delete", "/api/param-cache/1")]:
        r = getattr(srv, method)(path, json={})
        assert r.status_code == 401 and detail(r) == "No authentication token provided"


def test_get_without_a_cache_creates_no_file(srv, users, empty_cache):
    r = get(srv, users["vic"], "ds_900007")
    assert r.status_code == 200 and r.json() == {"data": {}}
    assert not empty_cache.exists()


def test_save_replaces_the_whole_entry(srv, users, empty_cache):
    vic = users["vic"]
    r = save(srv, vic, {"template_id": "ds_900007", "params": {"year": "2024"}, "sql": "x"})
    assert r.status_code == 200 and r.json() == {"message": "Cached successfully"}
    save(srv, vic, {"template_id": "ds_900007", "params": {"month": "3"}})
    assert get(srv, vic, "ds_900007").json() == {"data": {"month": "3"}}
    assert stored(srv) == {"ds_900007": {"month": "3"}}
    assert empty_cache.read_text() == '{\n  "ds_900007": {\n    "month": "3"\n  }\n}'


@pytest.mark.parametrize("body,key,entry", [
    ({"template_id": "k"}, "k", {}),
    ({"template_id": "k", "params": ["a"]}, "k", {}),
    ({"template_id": "k", "params": "text"}, "k", {}),
    ({"template_id": 12, "params": {"a": "1"}}, "", {"a": "1"}),
    ({"params": {"a": "1"}}, "", {"a": "1"}),
    ({"template_id": "k", "params": {"year": 2024, "b": None, "z": "1", "a": [1]}}, "k",
     {"year": 2024, "b": None, "z": "1", "a": [1]}),
    (["not", "an", "object"], "", {}),
])
def test_save_bodies(srv, users, empty_cache, body, key, entry):
    assert save(srv, users["vic"], body).status_code == 200
    assert list(stored(srv).items()) == [(key, entry)]
    assert list(stored(srv)[key]) == list(entry)
    if key:
        assert get(srv, users["vic"], key).json() == {"data": entry}


def test_clear_and_key_order(srv, users, empty_cache):
    vic = users["vic"]
    r = call(srv, vic, "delete", "/api/param-cache/nosuch")
    assert r.status_code == 200 and r.json() == {"message": "Cleared successfully"}
    assert stored(srv) == {}
    for key in ["k1", "k2", "k3"]:
        save(srv, vic, {"template_id": key, "params": {"v": key}})
    save(srv, vic, {"template_id": "k2", "params": {"v": "again"}})
    assert list(stored(srv)) == ["k1", "k2", "k3"]
    call(srv, vic, "delete", "/api/param-cache/k1")
    assert list(stored(srv)) == ["k3", "k2"]
    assert get(srv, vic, "k1").json() == {"data": {}}
    # Keys are one decoded path segment.
    save(srv, vic, {"template_id": "a b/c", "params": {"x": "1"}})
    assert get(srv, vic, "a%20b%2Fc").json() == {"data": {"x": "1"}}


def test_a_key_that_holds_no_object_reads_empty(srv, users, empty_cache):
    empty_cache.parent.mkdir(parents=True, exist_ok=True)
    empty_cache.write_text('{"k": [1, 2], "n": 5}')
    assert get(srv, users["vic"], "k").json() == {"data": {}}
    assert get(srv, users["vic"], "n").json() == {"data": {}}


def test_bad_json_is_refused(srv, users, empty_cache):
    r = srv.post("/api/param-cache", data=b"{", headers=users["vic"]["headers"])
    assert r.status_code == 400 and not empty_cache.exists()


@pytest.mark.parametrize("content", ["{", "[]", "{\"a\": 1} trailing"])
def test_a_damaged_cache_reads_empty_and_is_never_replaced(srv, users, empty_cache, content):
    empty_cache.parent.mkdir(parents=True, exist_ok=True)
    empty_cache.write_text(content)
    vic = users["vic"]
    assert get(srv, vic, "a").json() == {"data": {}}
    for r in [save(srv, vic, {"template_id": "a", "params": {}}),
              call(srv, vic, "delete", "/api/param-cache/a")]:
        assert r.status_code == 500
        assert detail(r) == "Internal server error, please try again later"
    assert empty_cache.read_text() == content


def test_an_unwritable_cache_answers_500_and_keeps_its_content(srv, users, empty_cache):
    vic = users["vic"]
    save(srv, vic, {"template_id": "a", "params": {"x": "1"}})
    before = empty_cache.read_bytes()
    with immutable(empty_cache.parent):
        r = save(srv, vic, {"template_id": "a", "params": {"x": "2"}})
        assert r.status_code == 500
        r = call(srv, vic, "delete", "/api/param-cache/a")
        assert r.status_code == 500
        assert get(srv, vic, "a").json() == {"data": {"x": "1"}}
    assert empty_cache.read_bytes() == before


# ---- keys of templates and datasets -------------------------------------------------------------

@pytest.fixture(scope="module")
def records(srv, db, users, tmp_path_factory):
    """Olga's template and dataset, and a dataset shared by everyone (owner 0)."""
    olga = users["olga"]["headers"]
    sales_db = tmp_path_factory.mktemp("sales") / "sales.db"
    make_sales_db(sales_db)
    create_sales_source(srv, olga, sales_db)
    r = upload(srv, olga, "csv report", "Export.csv", CSV_TEXT.encode())
    assert r.status_code == 200, r.text
    template = r.json()["data"]["id"]
    datasets = dict(db.execute("SELECT name, id FROM datasets").fetchall())
    db.execute("UPDATE datasets SET owner_id=0 WHERE id=?", (datasets["top"],))
    return {"template": str(template), "dataset": f"ds_{datasets['sales']}",
            "shared": f"ds_{datasets['top']}"}


def test_keys_of_records_belong_to_their_users(srv, users, records, empty_cache):
    olga, otto, admin = users["olga"], users["otto"], users["admin"]
    for key in [records["template"], records["dataset"]]:
        assert save(srv, olga, {"template_id": key, "params": {"year": "2024"}}).status_code == 200
        before = empty_cache.read_bytes()
        r = save(srv, otto, {"template_id": key, "params": {"year": "1999"}})
        assert r.status_code == 403 and detail(r) == INSUFFICIENT, key
        r = call(srv, otto, "delete", f"/api/param-cache/{key}")
        assert r.status_code == 403 and detail(r) == INSUFFICIENT, key
        assert get(srv, otto, key).json() == {"data": {}}
        assert empty_cache.read_bytes() == before
        assert get(srv, olga, key).json() == {"data": {"year": "2024"}}
        assert get(srv, admin, key).json() == {"data": {"year": "2024"}}
        assert save(srv, admin, {"template_id": key, "params": {"by": "admin"}}).status_code == 200
    # A shared record's key is anyone's; keys of no record, or not spelt as one, too.
    for key in [records["shared"], "999999", "ds_999999", "0" + records["template"], "ds_x"]:
        assert save(srv, otto, {"template_id": key, "params": {"o": "1"}}).status_code == 200, key
        assert get(srv, otto, key).json() == {"data": {"o": "1"}}
        assert call(srv, otto, "delete", f"/api/param-cache/{key}").status_code == 200


def test_report_runs_store_their_values_under_the_template_id(srv, users, records, empty_cache):
    olga = users["olga"]
    r = call(srv, olga, "post", "/api/reports/run",
             json={"template_id": int(records["template"]), "param_values": {"year": "2024"}})
    assert r.status_code == 200, r.text
    assert get(srv, olga, records["template"]).json() == {"data": {"year": "2024"}}
    # The dataset's parameter list reads back the values the page stored.
    dataset_id = records["dataset"].removeprefix("ds_")
    save(srv, olga, {"template_id": records["dataset"], "params": {"year": "2023"}})
    params = call(srv, olga, "get", f"/api/datasets/{dataset_id}/params").json()["data"]
    assert [(p["name"], p["default"]) for p in params] == [("year", "2023")]
