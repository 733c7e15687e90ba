"""An administrator's export holding his own dataset "city_orders" and an Operator's of the same
name (other SQL, on her data source "Shop DB"), imported into fresh servers: as a package with and
without overwrite and as a JSON document. The importer, who becomes the owner of what is new,
ends with one "city_orders", the first in id order; the other is left out, counted under
`skipped`, and named with its data source in the answer, the preview and the log."""
import sqlite3

import pytest

from report_setup import create_source
from transfer_setup import Site, names_held_twice

ADMIN_SQL = "SELECT 'Zürich' AS town, 7 AS amount"
SHOP_SQL = "SELECT city, qty FROM orders WHERE city IS NOT NULL ORDER BY qty DESC LIMIT 1"
LEFT_OUT = [{"name": "city_orders", "datasource": "Shop DB"}]


def package_left_out(shop):
    """A package names the data source's id in it too."""
    return [dict(LEFT_OUT[0], datasource_id=shop)]


def make_shop_db(path):
    with sqlite3.connect(path) as db:
        db.execute("CREATE TABLE orders (city TEXT, qty INTEGER)")
        db.executemany("INSERT INTO orders VALUES (?, ?)",
                       [("New York", 90), ("São Paulo", 12), ("O'Brien's Corner", 5), (None, 1)])


@pytest.fixture(scope="module")
def exports(tmp_path_factory):
    a = Site(tmp_path_factory.mktemp("owner_a"))
    files = tmp_path_factory.mktemp("owner_files")
    try:
        make_shop_db(files / "shop.db")
        sqlite3.connect(files / "main.db").close()
        create_source(a.srv, a.admin, "Main DB", files / "main.db", {"city_orders": ADMIN_SQL})
        olga = a.user("olga", "operator")["headers"]
        shop = create_source(a.srv, olga, "Shop DB", files / "shop.db",
                             {"city_orders": SHOP_SQL, "shop_totals": "SELECT sum(qty) FROM orders"})
        package = a.export()
        document = a.srv.get("/api/config/export", headers=a.admin)
        assert document.status_code == 200, document.text
        assert [d["name"] for d in document.json()["datasets"]] == [
            "city_orders", "city_orders", "shop_totals"]
        yield package, document.content, shop
    finally:
        a.stop()


@pytest.mark.parametrize("road", ["package without overwrite", "package with overwrite", "json"])
def test_the_importer_gets_one_dataset_of_the_name_and_is_told_of_the_other(
        exports, tmp_path, road):
    package, document, shop = exports
    left_out = LEFT_OUT if road == "json" else package_left_out(shop)
    b = Site(tmp_path / "b")
    try:
        if road == "json":
            r = b.srv.post("/api/config/import", headers=b.admin,
                           files={"file": ("config_export.json", document)})
        else:
            preview = b.preview(package)
            assert preview.status_code == 200, preview.text
            r = b.import_package(package, "true" if "with overwrite" in road else "false")
        assert r.status_code == 200, r.text
        assert names_held_twice(b) == []
        importer = b.db.execute("SELECT id FROM users WHERE username='admin'").fetchone()[0]
        assert b.db.execute("SELECT d.owner_id, d.query_sql, s.name FROM datasets d JOIN "
                            "datasource_configs s ON s.id = d.datasource_id ORDER BY d.id"
                            ).fetchall() == [(importer, ADMIN_SQL, "Main DB"),
                                             (importer, "SELECT sum(qty) FROM orders", "Shop DB")]
        answer = r.json()
        assert answer["stats"]["datasources"] == 2
        assert answer["stats"]["datasets"] == 2 and answer["stats"]["skipped"] == 1
        assert answer["left_out_datasets"] == left_out
        if road != "json":
            assert preview.json()["data"]["left_out_datasets"] == left_out
        assert ('import: dataset "city_orders" of data source "Shop DB" left out: the importer '
                'already has a dataset of that name') in b.srv.stderr_text()
    finally:
        b.stop()


def test_a_second_import_meets_the_written_row_and_leaves_the_other_out_again(exports, tmp_path):
    package, _, shop = exports
    b = Site(tmp_path / "b")
    try:
        assert b.import_package(package, "false").status_code == 200
        before = b.snapshot()
        preview = b.preview(package).json()["data"]
        assert preview["conflicts"]["datasets"] == ["city_orders", "shop_totals"]
        assert preview["left_out_datasets"] == package_left_out(shop)
        r = b.import_package(package, "true")
        assert r.status_code == 200, r.text
        assert r.json()["left_out_datasets"] == package_left_out(shop)
        assert r.json()["stats"]["datasets"] == 2 and r.json()["stats"]["skipped"] == 1
        assert b.snapshot()[0]["datasets"] == before[0]["datasets"]
        assert names_held_twice(b) == []
    finally:
        b.stop()

