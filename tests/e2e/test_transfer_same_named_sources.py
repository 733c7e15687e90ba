"""Two owners' data sources of one name, "My SQLite", each with a dataset "my_orders" of its own
SQL; the Operator's has a second dataset. The administrator's package and JSON document hold
both. An import pairs each record with its own row: the Operator's import of the package keeps
her rows and leaves the administrator's "my_orders" out, named so that it can be told from hers;
the administrator's JSON round trip writes every dataset back where it was. An alias store that
cannot be written is told in the answer, not counted."""
import json
import sqlite3

import pytest

from report_setup import create_source
from transfer_setup import Site, names_held_twice

ADMIN_SQL = "SELECT 'Zürich' AS town, 7 AS amount"
OLGA_SQL = "SELECT city, qty FROM orders WHERE city <> 'O''Brien''s Corner' ORDER BY qty DESC"
OLGA_TOTALS = "SELECT sum(qty) AS total FROM orders WHERE city IS NOT NULL"


def make_orders_db(path):
    with sqlite3.connect(path) as db:
        db.execute("CREATE TABLE orders (city TEXT, qty INTEGER)")
        db.executemany("INSERT INTO orders VALUES (?, ?)",
                       [("New York", 90), ("São Paulo", 12), ("O'Brien's Corner", 5), (None, 1)])


@pytest.fixture
def site(tmp_path):
    made = Site(tmp_path / "site")
    files = tmp_path / "files"
    files.mkdir()
    make_orders_db(files / "olga.db")
    sqlite3.connect(files / "admin.db").close()
    made.admin_source = create_source(made.srv, made.admin, "My SQLite", files / "admin.db",
                                      {"my_orders": ADMIN_SQL})
    made.olga = made.user("olga", "operator")
    made.olga_source = create_source(made.srv, made.olga["headers"], "My SQLite",
                                     files / "olga.db",
                                     {"my_orders": OLGA_SQL, "my_totals": OLGA_TOTALS})
    yield made
    made.stop()


def datasets_of(site, owner):
    return site.db.execute("SELECT id, name, query_sql, datasource_id FROM datasets "
                           "WHERE owner_id=? ORDER BY id", (owner,)).fetchall()


def rows(site):
    return (site.db.execute("SELECT * FROM datasource_configs ORDER BY id").fetchall(),
            site.db.execute("SELECT * FROM datasets ORDER BY id").fetchall())


@pytest.mark.parametrize("overwrite", ["true", "false"])
def test_the_operators_import_of_the_admins_package_keeps_her_rows(site, overwrite):
    package = site.export()
    olga = site.olga["headers"]
    hers = datasets_of(site, site.olga["id"])
    admins = datasets_of(site, 1)
    left_out = [{"name": "my_orders", "datasource": "My SQLite",
                 "datasource_id": site.admin_source}]

    preview = site.preview(package, headers=olga)
    assert preview.status_code == 200, preview.text
    r = site.import_package(package, overwrite, headers=olga)
    assert r.status_code == 200, r.text
    # Her datasets keep their SQL and her data source; the administrator's are not touched.
    assert datasets_of(site, site.olga["id"]) == hers
    assert all(source == site.olga_source for *_, source in hers)
    assert datasets_of(site, 1) == admins
    assert preview.json()["data"]["conflicts"]["datasources"] == ["My SQLite"]
    assert preview.json()["data"]["conflicts"]["datasets"] == ["my_orders", "my_totals"]
    assert preview.json()["data"]["left_out_datasets"] == left_out
    answer = r.json()
    assert answer["left_out_datasets"] == left_out
    assert answer["stats"]["datasets"] == (2 if overwrite == "true" else 0)
    assert "my_orders (My SQLite, package id %d)" % site.admin_source in answer["message"]
    # The administrator's record came in as a data source of her own, with no dataset on it.
    own = site.db.execute("SELECT id FROM datasource_configs WHERE owner_id=? ORDER BY id",
                          (site.olga["id"],)).fetchall()
    assert own[0] == (site.olga_source,) and len(own) == 2
    assert names_held_twice(site) == []


@pytest.mark.parametrize("overwrite", ["true", "false"])
def test_the_admins_json_round_trip_writes_every_dataset_back(site, overwrite):
    site.set_aliases({"town": "{{my_orders.town}}"})
    document = site.srv.get("/api/config/export", headers=site.admin)
    assert document.status_code == 200, document.text
    assert [(d["name"], d["datasource_name"]) for d in document.json()["datasets"]] == [
        ("my_orders", "My SQLite"), ("my_orders", "My SQLite"), ("my_totals", "My SQLite")]
    before = rows(site)
    r = site.srv.post("/api/config/import", headers=site.admin, data={"overwrite": overwrite},
                      files={"file": ("config_export.json", document.content)})
    assert r.status_code == 200, r.text
    assert r.json() == {"message": "Import successful",
                        "stats": {"datasources": 2, "datasets": 3, "aliases": 1}}
    assert rows(site) == before


def test_a_json_dataset_moved_to_another_name_takes_the_first_source_of_that_name(site):
    """A record whose row sits on a data source of another name, and a new one, both naming
    "My SQLite" that two rows carry: the first of them in id order."""
    site.db.execute("UPDATE datasource_configs SET name='Archive' WHERE id=?",
                    (site.olga_source,))
    document = {"datasources": [],
                "datasets": [{"name": "my_totals", "datasource_name": "My SQLite",
                              "query_sql": OLGA_TOTALS},
                             {"name": "fresh", "datasource_name": "My SQLite",
                              "query_sql": "SELECT 1"}]}
    site.db.execute("INSERT INTO datasource_configs(name, db_type, owner_id) "
                    "VALUES ('My SQLite', 'sqlite', 1)")
    r = site.srv.post("/api/config/import", headers=site.admin,
                      files={"file": ("doc.json", json.dumps(document))})
    assert r.status_code == 200, r.text
    assert r.json()["stats"] == {"datasources": 0, "datasets": 2, "aliases": 0}
    assert site.db.execute("SELECT name, datasource_id FROM datasets WHERE name IN "
                           "('my_totals', 'fresh') ORDER BY id").fetchall() == [
        ("my_totals", site.admin_source), ("fresh", site.admin_source)]


@pytest.mark.parametrize("road", ["package", "json"])
def test_aliases_that_cannot_be_stored_are_told_and_not_counted(site, road):
    site.set_aliases({"town": "{{my_orders.town}}", "Zürich": "{{my_orders.amount}}"})
    package = site.export()
    document = site.srv.get("/api/config/export", headers=site.admin).content
    # A folder where the store's file belongs: every write of the store fails.
    site.alias_store.unlink()
    site.alias_store.mkdir()
    if road == "package":
        r = site.import_package(package, "true")
    else:
        r = site.srv.post("/api/config/import", headers=site.admin,
                          files={"file": ("config_export.json", document)})
    assert r.status_code == 200, r.text
    answer = r.json()
    assert answer["stats"]["aliases"] == 0
    assert answer["message"].startswith("Imported, but the marker aliases were not stored")
    assert "aliases not stored" in site.srv.stderr_text()
    assert site.alias_store.is_dir() and not any(site.alias_store.iterdir())
