"""An administrator's export that holds two data sources of one name (the demo's and an
Operator's) and two datasets "total_revenue" (the demo's and the Operator's, other SQL), imported
with overwrite into fresh demo servers: every server row is written at most once, so the demo
rows keep what they were; the Operator's data source gets a row of its own, and her dataset,
whose name the importer already holds, is left out, counted and named. The JSON document, which
names data sources only by name, writes every other dataset back on the data source it met."""
from pathlib import Path

import pytest

from report_setup import account, make_sales_db
from transfer_setup import (DEMO_SOURCE, Demo, demo_02_expected_title, demo_02_title,
                            names_held_twice)

OPERATOR_SQL = "SELECT 'Alice Morgan' AS total_revenue FROM sales LIMIT 1"


class Target(Demo):
    def sources(self):
        return self.db.execute("SELECT id, name, db_type, file_path FROM datasource_configs "
                               "ORDER BY id").fetchall()

    def datasets(self):
        return self.db.execute("SELECT id, name, query_sql, return_type, datasource_id "
                               "FROM datasets ORDER BY id").fetchall()


@pytest.fixture(scope="module")
def imported(tmp_path_factory):
    """Per road: the target server, its rows before the import and the import's answer."""
    a = Target(tmp_path_factory.mktemp("double_a"))
    own_db = tmp_path_factory.mktemp("operator") / "shop.db"
    make_sales_db(own_db)
    try:
        olga = account(a.srv, a.db, "olga", "operator")["headers"]
        r = a.srv.post("/api/datasources", headers=olga,
                       json={"name": DEMO_SOURCE, "db_type": "sqlite", "file_path": str(own_db)})
        assert r.status_code == 200, r.text
        olga_source = a.db.execute("SELECT max(id) FROM datasource_configs").fetchone()[0]
        r = a.srv.post("/api/datasets", headers=olga,
                       json={"datasource_id": olga_source, "name": "total_revenue",
                             "query_sql": OPERATOR_SQL, "return_type": "single_value"})
        assert r.status_code == 200, r.text
        assert [n for _, n, _, _ in a.sources()].count(DEMO_SOURCE) == 2
        assert [d[1] for d in a.datasets()].count("total_revenue") == 2
        a_demo_path = a.sources()[0][3]
        package = a.srv.post("/api/tbn/export", headers=a.headers, json={})
        document = a.srv.get("/api/config/export", headers=a.headers)
        assert package.status_code == document.status_code == 200
        exported_sets = len(document.json()["datasets"])
    finally:
        a.stop()
    # As on another machine: the package's demo path names nothing here.
    Path(a_demo_path).unlink()
    done = {}
    for road in ("package", "json"):
        target = Target(tmp_path_factory.mktemp(f"double_{road}"))
        before = (target.sources(), target.datasets())
        if road == "package":
            r = target.srv.post("/api/tbn/import", headers=target.headers,
                                files={"file": ("config.tbn", package.content)},
                                data={"overwrite": "true"})
        else:
            r = target.srv.post("/api/config/import", headers=target.headers,
                                files={"file": ("config_export.json", document.content)})
        assert r.status_code == 200, r.text
        done[road] = (target, before, r.json())
    yield done, str(own_db), exported_sets, olga_source
    for target, _, _ in done.values():
        target.stop()


@pytest.mark.parametrize("road", ["package", "json"])
def test_the_demo_rows_stay_as_they_were(imported, road):
    done, _, _, _ = imported
    target, (sources, datasets), _ = done[road]
    now_sources = {row[0]: row for row in target.sources()}
    for row in sources:
        assert now_sources[row[0]] == row
    now_sets = {row[0]: row for row in target.datasets()}
    for row in datasets:
        assert now_sets[row[0]] == row, row[1]
    assert demo_02_title(target) == demo_02_expected_title(sources[0][3])


def test_the_package_gives_the_operators_source_a_row_and_leaves_her_dataset_out(imported):
    done, own_db, exported_sets, olga_source = imported
    target, (sources, datasets), answer = done["package"]
    stats = answer["stats"]
    added_sources = target.sources()[len(sources):]
    assert [(n, t, p) for _, n, t, p in added_sources] == [(DEMO_SOURCE, "sqlite", own_db)]
    # The importer already holds the demo's "total_revenue": a second would hide one of them.
    assert target.datasets() == datasets and names_held_twice(target) == []
    assert stats == {"datasources": 2, "datasets": exported_sets - 1,
                     "templates": stats["templates"], "aliases": stats["aliases"], "skipped": 1}
    assert answer["left_out_datasets"] == [
        {"name": "total_revenue", "datasource": DEMO_SOURCE, "datasource_id": olga_source}]


def test_the_document_writes_every_dataset_back_but_the_second_of_a_name(imported):
    done, own_db, exported_sets, _ = imported
    target, (sources, datasets), answer = done["json"]
    stats = answer["stats"]
    added_sources = target.sources()[len(sources):]
    assert [(n, t, p) for _, n, t, p in added_sources] == [(DEMO_SOURCE, "sqlite", own_db)]
    # Each demo dataset met its row, whose data source bears the name: it stays there.
    assert target.datasets() == datasets and names_held_twice(target) == []
    assert stats == {"datasources": 2, "datasets": exported_sets - 1, "aliases": stats["aliases"],
                     "skipped": 1}
    assert answer["left_out_datasets"] == [{"name": "total_revenue", "datasource": DEMO_SOURCE}]
    assert answer["message"] == ("Imported; 1 data set left out: total_revenue "
                                 f"({DEMO_SOURCE})")
