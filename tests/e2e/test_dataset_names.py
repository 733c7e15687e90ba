"""Dataset names within what a caller owns or shares: creating or renaming a dataset to a name
the caller already owns, or that a shared dataset (owner 0) has, is refused in the browser's
routes and the app's administration alike; another user's dataset of that name does not block,
and rows that already share a name stay editable."""
import pytest

from test_datasources import create_source, detail, make_sqlite_file, site_fixture

site = site_fixture("dataset_names")


def taken(name):
    return f"Dataset '{name}' already exists"


@pytest.fixture(scope="module")
def source(site, tmp_path_factory):
    path = make_sqlite_file(tmp_path_factory.mktemp("names") / "names.db")
    return create_source(site.alice, name="names-src", file_path=path)["id"]


@pytest.fixture(scope="module")
def bob_source(site):
    return create_source(site.bob, name="bob-names-src")["id"]


def browser_create(client, source, name):
    return client.post("/api/datasets", json={"datasource_id": source, "name": name,
                                              "query_sql": "SELECT 1"})


def app_create(site, source, name):
    return site.admin.post("/api/admin/datasets", json={"data_source_id": source, "name": name,
                                                        "sql_text": "SELECT 1"})


def made(answer):
    assert answer.status_code == 200, answer.text
    body = answer.json()
    return body["data"]["id"] if "data" in body else body["id"]


def rows_named(site, name):
    return site.db.execute("SELECT owner_id FROM datasets WHERE name=? ORDER BY id",
                           (name,)).fetchall()


def name_of(site, ds_id):
    return site.db.execute("SELECT name FROM datasets WHERE id=?", (ds_id,)).fetchone()[0]


def test_creating_a_name_in_use_is_refused_and_adds_no_row(site, source, bob_source):
    made(browser_create(site.alice, source, "orders"))
    made(app_create(site, source, "shared orders"))
    for answer, name in [(browser_create(site.alice, source, "orders"), "orders"),
                         (browser_create(site.alice, source, "shared orders"), "shared orders"),
                         (browser_create(site.bob, bob_source, "shared orders"), "shared orders"),
                         (app_create(site, source, "shared orders"), "shared orders")]:
        assert (answer.status_code, detail(answer)) == (400, taken(name))
    assert rows_named(site, "orders") == [(site.alice.id,)]
    assert rows_named(site, "shared orders") == [(0,)]
    # Another user's name is theirs: Bob, and the app's shared rows, may use it.
    made(browser_create(site.bob, bob_source, "orders"))
    made(app_create(site, source, "orders"))
    # The comparison is exact, as a marker's look-up is.
    made(browser_create(site.alice, source, "Orders"))
    assert rows_named(site, "orders") == [(site.alice.id,), (site.bob.id,), (0,)]


def test_renaming_to_a_name_in_use_is_refused_and_keeps_the_old_name(site, source):
    first = made(browser_create(site.alice, source, "first"))
    second = made(browser_create(site.alice, source, "second"))
    shared = made(app_create(site, source, "common"))
    other = made(app_create(site, source, "other common"))
    bobs = made(browser_create(site.bob, create_source(site.bob, name="bob-2")["id"], "bobs"))
    browser = f"/api/datasets/{second}"
    for body, name in [({"name": "first"}, "first"),
                       ({"name": "common", "query_sql": "SELECT 2"}, "common")]:
        r = site.alice.put(browser, json=body)
        assert (r.status_code, detail(r)) == (400, taken(name))
    for did, name in [(other, "common"), (second, "first")]:
        r = site.admin.put(f"/api/admin/datasets/{did}", json={"name": name})
        assert (r.status_code, detail(r)) == (400, taken(name))
    assert [name_of(site, i) for i in (first, second, shared, other)] == \
        ["first", "second", "common", "other common"]
    assert site.db.execute("SELECT query_sql FROM datasets WHERE id=?", (second,)).fetchone() \
        == ("SELECT 1",)
    # Its own name again, and a name only another user has, are no clash.
    r = site.alice.put(browser, json={"name": "second", "description": "kept"})
    assert r.status_code == 200 and r.json()["data"]["description"] == "kept"
    assert site.alice.put(browser, json={"name": "bobs"}).status_code == 200
    r = site.admin.put(f"/api/admin/datasets/{other}", json={"name": "bobs"})
    assert r.status_code == 200 and r.json() == {"success": True}
    assert [name_of(site, i) for i in (second, other, bobs)] == ["bobs", "bobs", "bobs"]


def test_rows_that_already_share_a_name_stay_editable(site, source):
    for _ in range(2):
        site.db.execute("INSERT INTO datasets(datasource_id,name,query_sql,owner_id) "
                        "VALUES (?,'twin','SELECT 1',?)", (source, site.alice.id))
    twin = site.db.execute("SELECT max(id) FROM datasets").fetchone()[0]
    r = site.alice.put(f"/api/datasets/{twin}", json={"name": "twin", "query_sql": "SELECT 3"})
    assert r.status_code == 200 and r.json()["data"]["query_sql"] == "SELECT 3"
    r = site.admin.put(f"/api/admin/datasets/{twin}", json={"name": "twin",
                                                            "sql_text": "SELECT 4"})
    assert r.status_code == 200
    assert rows_named(site, "twin") == [(site.alice.id,), (site.alice.id,)]
