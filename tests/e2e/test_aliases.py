"""Marker aliases of "/api/aliases": the store listed, changed and expanded, its damaged and
unwritable states, the live preview of one marker and aliases expanded inside a report run."""
import contextlib
import io
import json
import sqlite3
import subprocess

import openpyxl
import pytest

from report_setup import four_accounts, upload
from test_datasources import mariadb_source, needs_mariadb, needs_pg, pg_source

INSUFFICIENT = "Insufficient permissions"


@pytest.fixture(scope="module")
def users(srv, db):
    return four_accounts(srv, db)


def store_path(srv):
    return srv.data_dir / "uploads" / "data" / "marker_aliases.json"


def stored(srv):
    path = store_path(srv)
    return json.loads(path.read_text()) if path.exists() else None


def detail(r):
    return r.json()["detail"]


@pytest.fixture
def empty_store(srv):
    path = store_path(srv)
    if path.exists():
        path.unlink()
    yield path


def call(srv, user, method, path, **kw):
    return getattr(srv, method)(path, headers=user["headers"], **kw)


# ---- the store ----------------------------------------------------------------------------------

def test_every_route_needs_a_token(srv):
    for method, path in [("get", "/api/aliases"), ("post", "/api/aliases"),
                         ("put", "/api/aliases/a"), ("delete", "/api/aliases/a"),
                         ("post", "/api/aliases/expand"), ("post", "/api/aliases/preview")]:
        r = getattr(srv, method)(path, json={})
        assert r.status_code == 401 and detail(r) == "No authentication token provided", path
        r = getattr(srv, method)(path, json={}, headers={"Authorization": "Bearer nonsense"})
        assert r.status_code == 401 and detail(r) == "Invalid authentication token", path


def test_list_without_a_store_creates_no_file(srv, users, empty_store):
    r = call(srv, users["vic"], "get", "/api/aliases")
    assert r.status_code == 200 and r.json() == {"data": {}}
    assert not empty_store.exists()


def test_create_update_delete_and_their_order(srv, users, empty_store):
    olga = users["olga"]
    marker = "{% sales.amount SUM(amount) %}"
    r = call(srv, olga, "post", "/api/aliases", json={"name": "sales_total", "expansion": marker})
    assert r.status_code == 200 and r.json() == {"message": "Created successfully"}
    r = call(srv, olga, "post", "/api/aliases", json={"name": "sales_total", "expansion": "x"})
    assert r.status_code == 400 and detail(r) == "Alias 'sales_total' already exists"
    assert stored(srv) == {"sales_total": marker}

    for body in [{"name": "b", "expansion": "B"}, {"name": "c", "expansion": 7, "x": 1},
                 {"name": 5, "expansion": "from a number"}]:
        assert call(srv, olga, "post", "/api/aliases", json=body).status_code == 200
    assert list(stored(srv).items()) == [("sales_total", marker), ("b", "B"), ("c", ""),
                                         ("", "from a number")]
    # The file is the store's two-space form.
    assert store_path(srv).read_text().startswith('{\n  "sales_total": ')

    r = call(srv, olga, "put", "/api/aliases/b", json={"expansion": "B2"})
    assert r.status_code == 200 and r.json() == {"message": "Updated successfully"}
    r = call(srv, olga, "put", "/api/aliases/sales_total", json={})
    assert r.status_code == 200
    assert list(stored(srv).items()) == [("sales_total", ""), ("b", "B2"), ("c", ""),
                                         ("", "from a number")]
    r = call(srv, olga, "post", "/api/aliases/expand", json={"text": "[&sales_total&]"})
    assert r.json() == {"data": "[]"}

    r = call(srv, olga, "delete", "/api/aliases/sales_total")
    assert r.status_code == 200 and r.json() == {"message": "Deleted successfully"}
    assert list(call(srv, olga, "get", "/api/aliases").json()["data"]) == ["", "b", "c"]


@pytest.mark.parametrize("method", ["put", "delete"])
def test_unknown_names_answer_404_and_change_nothing(srv, users, empty_store, method):
    call(srv, users["olga"], "post", "/api/aliases", json={"name": "a", "expansion": "A"})
    before = empty_store.read_bytes()
    for name, shown in [("x", "x"), ("A", "A"), ("my%20alias", "my alias")]:
        r = call(srv, users["olga"], method, f"/api/aliases/{name}", json={"expansion": "new"})
        assert r.status_code == 404 and detail(r) == f"Alias '{shown}' not found"
    assert empty_store.read_bytes() == before


def test_names_are_any_text_but_only_word_names_expand(srv, users, empty_store):
    olga = users["olga"]
    for name, expansion in [("my alias", "SPACED"), ("销售", "{% 销售 %}"), ("a/b", "SLASH")]:
        call(srv, olga, "post", "/api/aliases", json={"name": name, "expansion": expansion})
    r = call(srv, olga, "put", "/api/aliases/my%20alias", json={"expansion": "S2"})
    assert r.status_code == 200
    r = call(srv, olga, "put", "/api/aliases/a%2Fb", json={"expansion": "S3"})
    assert r.status_code == 200
    assert stored(srv) == {"my alias": "S2", "销售": "{% 销售 %}", "a/b": "S3"}
    r = call(srv, olga, "post", "/api/aliases/expand", json={"text": "&my alias& &销售& &a/b&"})
    assert r.json() == {"data": "&my alias& {% 销售 %} &a/b&"}


@pytest.mark.parametrize("aliases,body,expanded", [
    ({"a": "X"}, {"text": "&a&-&zz&"}, "X-&zz&"),
    ({"a": "&b&", "b": "B"}, {"text": "&a&&b&"}, "&b&B"),
    ({"a": "X"}, {"text": "no alias here"}, "no alias here"),
    ({"a": "X"}, {}, ""),
    ({"a": "X"}, {"text": 12}, ""),
    ({"a": "X"}, ["&a&"], ""),
])
def test_expand(srv, users, empty_store, aliases, body, expanded):
    empty_store.parent.mkdir(parents=True, exist_ok=True)
    empty_store.write_text(json.dumps(aliases))
    r = call(srv, users["vic"], "post", "/api/aliases/expand", json=body)
    assert r.status_code == 200 and r.json() == {"data": expanded}


def test_changes_need_template_manage(srv, users, empty_store):
    olga, vic = users["olga"], users["vic"]
    call(srv, olga, "post", "/api/aliases", json={"name": "a", "expansion": "A"})
    before = empty_store.read_bytes()
    for method, path in [("post", "/api/aliases"), ("put", "/api/aliases/a"),
                         ("delete", "/api/aliases/a")]:
        r = call(srv, vic, method, path, json={"name": "v", "expansion": "V"})
        assert r.status_code == 403 and detail(r) == INSUFFICIENT, path
    assert empty_store.read_bytes() == before
    assert call(srv, vic, "get", "/api/aliases").json() == {"data": {"a": "A"}}
    # The superuser passes without the permission in its list.
    r = call(srv, users["admin"], "put", "/api/aliases/a", json={"expansion": "by admin"})
    assert r.status_code == 200 and stored(srv) == {"a": "by admin"}


def test_bad_json_is_refused(srv, users, empty_store):
    r = srv.post("/api/aliases", data=b"{not json", headers=users["olga"]["headers"])
    assert r.status_code == 400 and detail(r).startswith("Invalid JSON body")
    assert not empty_store.exists()


@pytest.mark.parametrize("content", ["{", "[1, 2]", "\"text\"", "{\"a\": \"\xff"])
def test_a_damaged_store_reads_empty_and_is_never_replaced(srv, users, empty_store, content):
    olga = users["olga"]
    empty_store.parent.mkdir(parents=True, exist_ok=True)
    empty_store.write_bytes(content.encode("latin-1"))
    before = empty_store.read_bytes()
    assert call(srv, olga, "get", "/api/aliases").json() == {"data": {}}
    assert call(srv, olga, "post", "/api/aliases/expand", json={"text": "&a&"}).json() == \
        {"data": "&a&"}
    for method, path in [("post", "/api/aliases"), ("put", "/api/aliases/a"),
                         ("delete", "/api/aliases/a")]:
        r = call(srv, olga, method, path, json={"name": "a", "expansion": "A"})
        assert r.status_code == 500, (path, r.text)
        assert detail(r) == "Internal server error, please try again later"
    assert empty_store.read_bytes() == before
    assert "Alias store" in srv.stderr_text()


@contextlib.contextmanager
def immutable(folder):
    """The folder refuses new and renamed entries, even to root; skips where chattr cannot."""
    done = subprocess.run(["chattr", "+i", str(folder)], capture_output=True)
    if done.returncode != 0:
        pytest.skip("chattr +i is not available here: " + done.stderr.decode())
    try:
        yield
    finally:
        subprocess.run(["chattr", "-i", str(folder)], check=True)


def test_an_unwritable_store_answers_500_and_keeps_its_content(srv, users, empty_store):
    olga = users["olga"]
    call(srv, olga, "post", "/api/aliases", json={"name": "a", "expansion": "A"})
    before = empty_store.read_bytes()
    with immutable(empty_store.parent):
        for method, path in [("post", "/api/aliases"), ("put", "/api/aliases/a"),
                             ("delete", "/api/aliases/a")]:
            r = call(srv, olga, method, path, json={"name": "b", "expansion": "B"})
            assert r.status_code == 500, (path, r.text)
        assert call(srv, olga, "get", "/api/aliases").json() == {"data": {"a": "A"}}
    assert empty_store.read_bytes() == before
    assert sorted(p.name for p in empty_store.parent.iterdir()
                  if p.name.startswith("marker_aliases")) == ["marker_aliases.json"]


# ---- preview ------------------------------------------------------------------------------------

REGIONS = [("north", 2024, 10), ("south", 2024, 20), ("east", 2023, 30)]


@pytest.fixture(scope="module")
def datasets(srv, users, tmp_path_factory):
    """Olga's data source and datasets, and one of Otto's."""
    path = tmp_path_factory.mktemp("preview") / "preview.db"
    connection = sqlite3.connect(path)
    connection.execute("CREATE TABLE sales (region TEXT, yr INTEGER, amount REAL)")
    connection.executemany("INSERT INTO sales VALUES (?,?,?)", REGIONS)
    connection.execute("CREATE TABLE many (n INTEGER)")
    connection.executemany("INSERT INTO many VALUES (?)", [(i,) for i in range(1, 121)])
    connection.execute("CREATE TABLE cn (地区 TEXT, amount INTEGER)")
    connection.executemany("INSERT INTO cn VALUES (?,?)", [("华北", 1), ("华南", 2), ("西部", 3)])
    connection.execute("CREATE TABLE holes (amount REAL, label TEXT)")
    connection.execute("INSERT INTO holes VALUES (NULL, 'x')")
    connection.commit()
    connection.close()
    made = {}
    for owner, name, sql in [
            ("olga", "sales", "SELECT region, yr, amount FROM sales ORDER BY amount"),
            ("olga", "by_year", "SELECT region, amount FROM sales WHERE yr = |year:year|"),
            ("olga", "many", "SELECT n FROM many ORDER BY n"),
            ("olga", "cn", "SELECT 地区, amount FROM cn ORDER BY amount"),
            ("olga", "holes", "SELECT amount, label FROM holes"),
            ("olga", "nothing", "SELECT region FROM sales WHERE 1=0"),
            ("olga", "broken", "SELECT nosuchcolumn FROM sales"),
            ("otto", "ottos", "SELECT 'secret' AS s")]:
        r = call(srv, users[owner], "post", "/api/datasources",
                 json={"name": "src", "db_type": "sqlite", "file_path": str(path)})
        assert r.status_code == 200, r.text
        r = call(srv, users[owner], "post", "/api/datasets",
                 json={"datasource_id": r.json()["data"]["id"], "name": name, "query_sql": sql})
        assert r.status_code == 200, r.text
        made[name] = r.json()["data"]["id"]
    return made


def preview(srv, user, marker_text, **params):
    return call(srv, user, "post", "/api/aliases/preview",
                json={"marker_text": marker_text, "params": params, "sql": "ignored"})


def single(value):
    return {"data": {"value": value, "type": "single"}}


@pytest.mark.parametrize("marker,expected", [
    ("{% sales VALUE(region) %}", single("north")),
    ("sales VALUE(amount)", single("10.0")),
    ("{% sales SUM(amount) %}", single("60.0")),
    ("{% sales SUM(nosuchcolumn) %}", single("0.0")),
    ("{% sales FILTER(region='south') VALUE(amount) %}", single("20.0")),
    ("{% sales FILTER(region='nowhere') VALUE(amount) %}", single("")),
    ("{% sales FILTER(region='nowhere') SUM(amount) %}", single("0.0")),
    ("{% sales FILTER(region='nowhere') ROWCOUNT %}", single("0")),
    ("{% sales VALUE(amount) ROWCOUNT %}", single("10.0")),
    ("{% sales SUM(amount) ROWCOUNT %}", single("60.0")),
    ("{% many ROWCOUNT %}", single("120")),
    ("{% cn VALUE(地区) %}", single("华北")),
    ("{% cn VALUE(p_diqu) %}", single("华北")),
    ("{% cn SUM(amount) %}", single("6.0")),
    ("{% holes VALUE(amount) %}", single("")),
    ("{% nothing VALUE(region) SUM(x) ROWCOUNT %}",
     {"data": {"columns": [], "rows": [], "value": "", "type": "empty"}}),
    ("{%= sales.amount %}", single("10.0")),
    ("{%= sales . region %}", single("north")),
    ("{%= holes.amount %}", single("")),
    ("{%= x.amount %}", single("x")),
    ("{%= sales.nosuch %}", single("sales")),
    ("{%= broken.amount %}", single("broken")),
    # The evaluator's own reading of a name it does not know, never a dataset's field.
    ("{%= a.b.c %}", single("a")),
    ("{%= 'y' & '-01' %}", single("y-01")),
])
def test_preview_single_and_empty(srv, users, datasets, marker, expected):
    r = preview(srv, users["olga"], marker)
    assert r.status_code == 200, r.text
    assert r.json() == expected
    assert list(r.json()["data"]) == list(expected["data"])


def test_preview_tables(srv, users, datasets):
    olga = users["olga"]
    r = preview(srv, olga, "many")
    table = r.json()["data"]
    assert list(table) == ["columns", "rows", "total_rows", "type"]
    assert table["columns"] == ["n"] and table["type"] == "table"
    assert table["total_rows"] == 120 and len(table["rows"]) == 50
    assert table["rows"][0] == {"n": "1"} and table["rows"][49] == {"n": "50"}

    table = preview(srv, olga, "{% sales COLUMN(amount, region) %}").json()["data"]
    assert table["columns"] == ["amount", "region"]
    assert table["rows"][0] == {"amount": "10.0", "region": "north"}
    assert list(table["rows"][0]) == ["amount", "region"]
    assert preview(srv, olga, "{% sales COLUMN(0) %}").json()["data"]["columns"] == ["region"]

    table = preview(srv, olga, "{% cn %}").json()["data"]
    assert table["columns"] == ["p_diqu", "amount"]
    assert table["rows"][0] == {"p_diqu": "华北", "amount": "1"}
    table = preview(srv, olga, "{% holes %}").json()["data"]
    assert table["rows"] == [{"amount": "", "label": "x"}]

    table = preview(srv, olga, "by_year", year="2024").json()["data"]
    assert table["total_rows"] == 2 and [row["region"] for row in table["rows"]] == \
        ["north", "south"]
    table = preview(srv, olga, "{% by_year FILTER(amount > |min|) %}", year="2024",
                    min="15").json()["data"]
    assert table["rows"] == [{"region": "south", "amount": "20.0"}]
    # Only the first marker counts.
    r = preview(srv, olga, "{% sales ROWCOUNT %} {% many ROWCOUNT %}")
    assert r.json() == single("3")


def test_preview_expands_aliases_first(srv, users, datasets, empty_store):
    olga = users["olga"]
    call(srv, olga, "post", "/api/aliases", json={"name": "s", "expansion": "  {% sales SUM(amount) %} "})
    call(srv, olga, "post", "/api/aliases", json={"name": "bad", "expansion": "{% "})
    assert preview(srv, olga, "&s&").json() == single("60.0")
    r = preview(srv, olga, "&bad&")
    assert r.status_code == 400 and detail(r) == "Cannot parse marker: &bad&"


@pytest.mark.parametrize("body,shown", [
    ({"marker_text": ""}, ""),
    ({}, ""),
    ({"marker_text": 5}, ""),
    ({"marker_text": "{% sales"}, "{% sales"),
    ({"marker_text": "   "}, "   "),
])
def test_preview_without_a_marker(srv, users, datasets, body, shown):
    r = call(srv, users["olga"], "post", "/api/aliases/preview", json=body)
    assert r.status_code == 400 and detail(r) == "Cannot parse marker: " + shown


def test_preview_refusals(srv, users, datasets, db):
    olga = users["olga"]
    r = preview(srv, olga, "{% nosuch SUM(a) %}")
    assert r.status_code == 400 and detail(r) == "Dataset 'nosuch' not found"
    r = preview(srv, olga, "broken")
    assert r.status_code == 400 and "nosuchcolumn" in detail(r)

    # Another user's dataset answers like a missing one, in both paths.
    r = preview(srv, olga, "ottos")
    assert r.status_code == 400 and detail(r) == "Dataset 'ottos' not found"
    assert preview(srv, olga, "{%= ottos.s %}").json() == single("ottos")
    assert preview(srv, users["otto"], "{%= ottos.s %}").json() == single("secret")
    assert preview(srv, users["admin"], "ottos VALUE(s)").json() == single("secret")
    # A viewer without dataset permissions may preview shared datasets only.
    assert preview(srv, users["vic"], "sales").status_code == 400

    db.execute("INSERT INTO datasets(datasource_id,name,query_sql,owner_id) "
               "VALUES (99999,'orphan','SELECT 1',0)")
    for marker in ["orphan", "{%= orphan.x %}"]:
        r = preview(srv, olga, marker)
        assert r.status_code == 400 and detail(r) == "Associated data source not found"
    source = db.execute("INSERT INTO datasource_configs(name,db_type,owner_id) "
                        "VALUES ('o','oracle',0) RETURNING id").fetchone()[0]
    db.execute("INSERT INTO datasets(datasource_id,name,query_sql,owner_id) "
               "VALUES (?,'oracle_ds','SELECT 1',0)", (source,))
    r = preview(srv, olga, "oracle_ds")
    assert r.status_code == 400 and detail(r) == "Unsupported database type"
    assert preview(srv, olga, "{%= oracle_ds.x %}").json() == single("oracle_ds")


def test_preview_never_reads_the_configuration_database(srv, users, datasets, db):
    config = str(srv.data_dir / "tabulon.db")
    source = db.execute("INSERT INTO datasource_configs(name,db_type,file_path,owner_id) "
                        "VALUES ('c','sqlite',?,0) RETURNING id", (config,)).fetchone()[0]
    db.execute("INSERT INTO datasets(datasource_id,name,query_sql,owner_id) "
               "VALUES (?,'config','SELECT password_hash FROM users',0)", (source,))
    r = preview(srv, users["olga"], "config")
    assert r.status_code == 400 and "password" not in r.text
    assert preview(srv, users["olga"], "{%= config.password_hash %}").json() == \
        single("config")


def test_preview_writes_nothing(srv, users, datasets):
    cache = srv.data_dir / "uploads" / "data" / "param_cache.json"
    before = cache.read_bytes() if cache.exists() else None
    assert preview(srv, users["olga"], "by_year", year="2024").status_code == 200
    assert (cache.read_bytes() if cache.exists() else None) == before


# ---- inside a report run ------------------------------------------------------------------------

def test_aliases_expand_inside_a_report_run(srv, users, datasets, empty_store):
    olga = users["olga"]
    call(srv, olga, "post", "/api/aliases", json={"name": "total", "expansion": "by_year SUM(amount)"})
    call(srv, olga, "post", "/api/aliases", json={"name": "rows", "expansion": "sales vfill"})
    wb = openpyxl.Workbook()
    wb.active["A1"], wb.active["A2"] = "{% &total& %}", "{% &unknown& %}"
    wb.active["A3"] = "{% &rows& %}"
    data = io.BytesIO()
    wb.save(data)
    r = upload(srv, olga["headers"], "alias report", "aliases.xlsx", data.getvalue())
    assert r.status_code == 200, r.text
    template_id = r.json()["data"]["id"]
    ids = json.dumps([datasets["by_year"], datasets["sales"]])
    r = call(srv, olga, "put", f"/api/templates/{template_id}", json={"dataset_ids": ids})
    assert r.status_code == 200, r.text
    r = call(srv, olga, "post", "/api/reports/run",
             json={"template_id": template_id, "param_values": {"year": "2024"}})
    assert r.status_code == 200, r.text
    download = call(srv, olga, "get", r.json()["data"]["download_url"])
    assert download.status_code == 200
    sheet = openpyxl.load_workbook(io.BytesIO(download.content)).active
    assert sheet["A1"].value == 30 and sheet["A2"].value == "{% &unknown& %}"
    assert [[c.value for c in row] for row in sheet["A3:C5"]] == [
        ["north", 2024, 10], ["south", 2024, 20], ["east", 2023, 30]]


# ---- preview on the live servers ----------------------------------------------------------------

@pytest.mark.parametrize("kind", [pytest.param("mariadb", marks=needs_mariadb),
                                  pytest.param("postgresql", marks=needs_pg)])
def test_preview_on_a_live_server(srv, users, kind):
    olga = users["olga"]
    source = mariadb_source(name="live") if kind == "mariadb" else pg_source(name="live")
    r = call(srv, olga, "post", "/api/datasources", json=source)
    assert r.status_code == 200, r.text
    sql = ("SELECT v.region, v.amount FROM (SELECT 'north' AS region, 10 AS amount UNION ALL "
           "SELECT 'south', 20 UNION ALL SELECT 'east', 30) v WHERE v.amount >= |low| "
           "ORDER BY v.amount")
    name = f"live_{kind}"
    r = call(srv, olga, "post", "/api/datasets",
             json={"datasource_id": r.json()["data"]["id"], "name": name, "query_sql": sql})
    assert r.status_code == 200, r.text
    table = preview(srv, olga, name, low="20").json()["data"]
    assert table == {"columns": ["region", "amount"],
                     "rows": [{"region": "south", "amount": "20"}, {"region": "east", "amount": "30"}],
                     "total_rows": 2, "type": "table"}
    assert preview(srv, olga, f"{{% {name} SUM(amount) %}}", low="0").json() == single("60.0")
    assert preview(srv, olga, f"{{%= {name}.region %}}", low="25").json() == single("east")
