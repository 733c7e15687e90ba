"""Bounds of the parameter cache against a caller who fills it: a value of at most 4 KiB, at most
256 values an entry, an entry of at most 64 KiB, a file that stays near 1 MiB because its oldest
entries give way; and report runs that leave the file alone when their values are the ones
already stored."""
import json
import os

import pytest

from report_setup import CSV_TEXT, create_sales_source, four_accounts, make_sales_db, upload
from test_aliases import call, detail

VALUE_BYTES, VALUES, ENTRY_BYTES, FILE_BYTES = 4096, 256, 64 * 1024, 1024 * 1024


@pytest.fixture(scope="module")
def users(srv, db):
    return four_accounts(srv, db)


def cache_path(srv):
    return srv.data_dir / "uploads" / "data" / "param_cache.json"


@pytest.fixture
def empty_cache(srv):
    if cache_path(srv).exists():
        cache_path(srv).unlink()
    yield cache_path(srv)


def save(srv, user, key, params):
    return call(srv, user, "post", "/api/param-cache", json={"template_id": key, "params": params})


def stored(srv):
    return json.loads(cache_path(srv).read_text())


@pytest.mark.parametrize("params,text", [
    ({"big": "x" * (VALUE_BYTES + 1)},
     f"A parameter value is longer than {VALUE_BYTES} bytes: big"),
    ({"big": "x" * (4 * 1024 * 1024)},
     f"A parameter value is longer than {VALUE_BYTES} bytes: big"),
    ({"list": ["x" * 100] * 50},
     f"A parameter value is longer than {VALUE_BYTES} bytes: list"),
    ({"n" * (VALUE_BYTES + 1): "1"}, f"A parameter name is longer than {VALUE_BYTES} bytes"),
    ({f"p{i}": "1" for i in range(VALUES + 1)}, f"More than {VALUES} parameter values"),
    ({f"p{i}": "v" * 4000 for i in range(17)},
     f"The parameter values are longer than {ENTRY_BYTES} bytes"),
])
def test_too_large_values_are_refused_and_store_nothing(srv, users, empty_cache, params, text):
    assert save(srv, users["vic"], "kept", {"a": "1"}).status_code == 200
    before = empty_cache.read_bytes()
    r = save(srv, users["vic"], "hostile", params)
    assert (r.status_code, detail(r)) == (413, text)
    assert empty_cache.read_bytes() == before


def test_values_at_the_bounds_are_stored(srv, users, empty_cache):
    # "é" is two bytes: the bound counts the bytes of the value's JSON text, quotes included.
    at_bounds = {"ascii": "x" * (VALUE_BYTES - 2), "utf8": "é" * ((VALUE_BYTES - 2) // 2)}
    assert save(srv, users["vic"], "bounds", at_bounds).status_code == 200
    many = {f"p{i}": str(i) for i in range(VALUES)}
    assert save(srv, users["vic"], "many", many).status_code == 200
    assert stored(srv) == {"bounds": at_bounds, "many": many}


def test_forty_hostile_saves_leave_a_small_file_and_the_newest_entries(srv, users, empty_cache):
    entry = {f"p{i}": "v" * 4000 for i in range(15)}
    for n in range(40):
        assert save(srv, users["vic"], f"hostile{n}", entry).status_code == 200
    size = empty_cache.stat().st_size
    assert FILE_BYTES // 2 < size <= FILE_BYTES + 64 * 1024, size
    keys = list(stored(srv))
    assert keys == [f"hostile{n}" for n in range(40 - len(keys), 40)]
    r = call(srv, users["vic"], "get", "/api/param-cache/hostile0")
    assert r.json() == {"data": {}}


def test_a_cache_grown_past_the_bound_shrinks_at_the_next_save(srv, users, empty_cache):
    empty_cache.parent.mkdir(parents=True, exist_ok=True)
    grown = {f"old{n}": {"v": "x" * 60000} for n in range(60)}
    empty_cache.write_text(json.dumps(grown))
    assert save(srv, users["vic"], "new", {"a": "1"}).status_code == 200
    assert empty_cache.stat().st_size <= FILE_BYTES + 64 * 1024
    cache = stored(srv)
    assert list(cache)[-1] == "new" and "old59" in cache and "old0" not in cache


@pytest.fixture(scope="module")
def template(srv, users, tmp_path_factory):
    olga = users["olga"]["headers"]
    sales_db = tmp_path_factory.mktemp("sales") / "sales.db"
    make_sales_db(sales_db)
    create_sales_source(srv, olga, sales_db)
    r = upload(srv, olga, "csv report", "Export.csv", CSV_TEXT.encode())
    assert r.status_code == 200, r.text
    return r.json()["data"]["id"]


def run(srv, users, template, values):
    r = call(srv, users["olga"], "post", "/api/reports/run",
             json={"template_id": template, "param_values": values})
    assert r.status_code == 200, r.text


def file_identity(path):
    stat = os.stat(path)
    return stat.st_ino, stat.st_mtime_ns, stat.st_size


def test_a_run_writes_the_cache_only_when_its_values_change(srv, users, template, empty_cache):
    run(srv, users, template, {"year": "2024"})
    first = file_identity(empty_cache)
    for _ in range(3):
        run(srv, users, template, {"year": "2024"})
        assert file_identity(empty_cache) == first
    run(srv, users, template, {"year": "2023"})
    assert file_identity(empty_cache) != first
    assert stored(srv) == {str(template): {"year": "2023"}}


def test_a_run_with_too_large_values_runs_and_stores_nothing(srv, users, template, empty_cache):
    run(srv, users, template, {"year": "2024"})
    before = empty_cache.read_bytes()
    run(srv, users, template, {"year": "2024", "junk": "x" * (VALUE_BYTES * 4)})
    assert empty_cache.read_bytes() == before
