"""Names and texts of data sources and datasets are held to the lengths an import allows, on
create and on update alike: a longer one answers 400 naming the field and writes nothing."""
import pytest

from report_setup import create_sales_source, make_sales_db
from transfer_setup import Site

NAME, TEXT = 255, 512 * 1024


@pytest.fixture(scope="module")
def site(tmp_path_factory):
    made = Site(tmp_path_factory.mktemp("lengths"))
    sales = made.srv.data_dir / "sales.db"
    make_sales_db(sales)
    made.source_id = create_sales_source(made.srv, made.admin, sales)
    made.dataset_id = made.srv.get("/api/datasets", headers=made.admin).json()["data"][0]["id"]
    yield made
    made.stop()


def rows(site):
    return (site.db.execute("SELECT * FROM datasource_configs ORDER BY id").fetchall(),
            site.db.execute("SELECT * FROM datasets ORDER BY id").fetchall())


def test_a_longer_name_or_text_is_refused_naming_the_field(site):
    source = {"db_type": "sqlite", "file_path": "/tmp/x.db"}
    cases = [
        ("post", "/api/datasources", {**source, "name": "n" * (NAME + 1)},
         "Data source name is longer than 255 characters"),
        ("post", "/api/datasources", {**source, "name": "d", "description": "x" * (TEXT + 1)},
         "Data source description is longer than 524288 characters"),
        ("post", "/api/datasources", {**source, "name": "d", "host": "h" * (NAME + 1)},
         "Data source host is longer than 255 characters"),
        ("put", "/api/datasources/{source}", {"name": "é" * (NAME + 1)},
         "Data source name is longer than 255 characters"),
        ("put", "/api/datasources/{source}", {"password": "p" * (TEXT + 1)},
         "Data source password is longer than 524288 characters"),
        ("post", "/api/datasets", {"datasource_id": "{source}", "name": "q",
                                   "query_sql": "S" * (TEXT + 1)},
         "Dataset query_sql is longer than 524288 characters"),
        ("post", "/api/datasets", {"datasource_id": "{source}", "name": "q" * (NAME + 1)},
         "Dataset name is longer than 255 characters"),
        ("put", "/api/datasets/{dataset}", {"description": "x" * (TEXT + 1)},
         "Dataset description is longer than 524288 characters"),
        ("put", "/api/datasets/{dataset}", {"name": "q" * (NAME + 1), "query_sql": "SELECT 2"},
         "Dataset name is longer than 255 characters"),
    ]
    before = rows(site)
    for method, route, body, detail in cases:
        ids = {"source": site.source_id, "dataset": site.dataset_id}
        body = {k: ids[v[1:-1]] if v in ("{source}", "{dataset}") else v for k, v in body.items()}
        r = getattr(site.srv, method)(route.format(**ids), headers=site.admin, json=body)
        assert (r.status_code, r.json()) == (400, {"detail": detail}), (method, route, detail)
    assert rows(site) == before


def test_the_longest_allowed_name_and_text_are_stored(site):
    name, sql = "é" * NAME, "SELECT 1 AS one" + " " * (TEXT - 15)
    r = site.srv.put(f"/api/datasets/{site.dataset_id}", headers=site.admin,
                     json={"name": name, "query_sql": sql})
    assert r.status_code == 200, r.text
    assert site.db.execute("SELECT name, query_sql FROM datasets WHERE id=?",
                           (site.dataset_id,)).fetchone() == (name, sql)
    r = site.srv.post("/api/datasources", headers=site.admin,
                      json={"name": name, "db_type": "sqlite", "file_path": "/tmp/y.db"})
    assert r.status_code == 200, r.text
    assert r.json()["data"]["name"] == name
