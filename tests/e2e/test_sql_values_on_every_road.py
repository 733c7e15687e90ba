"""Parameter values reach a dataset's SQL alike on every road that runs it: a report run, the
SQL shown "as it will be run", the data preview and the marker-alias preview. Lists whose items
hold blanks match their rows; hostile values match nothing more; a parameter the SQL names and
the request leaves out or sends as null is ''."""
import sqlite3

import pytest

from report_setup import account, create_source, run_and_download, upload

GENRES = ["Rock", "Jazz", "Rock And Roll", "Blues", "it's", "x') OR ('1'='1"]
PICK = ("SELECT COUNT(*) AS n, group_concat(Name, '; ') AS names FROM (SELECT Name FROM genres "
        "WHERE Name IN ({%= LISTVALUES(|genres:multiselect(Rock,Jazz,Rock And Roll)|) %}) "
        "ORDER BY Name)")
# The same without a type, so that a run takes any value.
ANY = PICK.replace("|genres:multiselect(Rock,Jazz,Rock And Roll)|", "|genres|")
BLANKS = "SELECT ${a} AS a, |b| AS b, {%= c %} AS c"
ORDERS = ("SELECT COUNT(*) AS n FROM genres WHERE Name >= |min_qty| "
          "AND Name IN ({%= LISTVALUES(|regions|) %}) AND Name <> ${x}")
PREVIOUS = "SELECT |year-1| AS prev, {%= year %} AS y"


@pytest.fixture(scope="module")
def admin(srv, db):
    return account(srv, db, "admin")


@pytest.fixture(scope="module")
def datasets(srv, admin, tmp_path_factory):
    path = tmp_path_factory.mktemp("genres") / "genres.db"
    connection = sqlite3.connect(path)
    connection.execute("CREATE TABLE genres (Name TEXT)")
    connection.executemany("INSERT INTO genres VALUES (?)", [(g,) for g in GENRES])
    connection.commit()
    connection.close()
    create_source(srv, admin["headers"], "genres db", path, {
        "genre_pick": PICK, "genre_any": ANY, "blanks": BLANKS, "orders_sql": ORDERS, "previous": PREVIOUS})
    listed = srv.get("/api/datasets", headers=admin["headers"]).json()["data"]
    return {d["name"]: d["id"] for d in listed}


def post(srv, admin, path, body):
    r = srv.post(path, headers=admin["headers"], json=body)
    assert r.status_code == 200, r.text
    return r.json()["data"]


def preview_rows(srv, admin, dataset_id, params):
    return post(srv, admin, f"/api/datasets/{dataset_id}/preview", {"params": params})["rows"]


def preview_sql(srv, admin, dataset_id, params):
    return post(srv, admin, f"/api/datasets/{dataset_id}/preview_sql", {"params": params})["sql"]


def alias_rows(srv, admin, dataset, params):
    data = post(srv, admin, "/api/aliases/preview",
                {"marker_text": "{% " + dataset + " %}", "params": params})
    assert data["type"] == "table", data
    return data["rows"]


def text_run(srv, admin, template_text, params, name):
    r = upload(srv, admin["headers"], name, name + ".txt", template_text.encode())
    assert r.status_code == 200, r.text
    return run_and_download(srv, admin["headers"], r.json()["data"]["id"], params).decode()


# dataset, value -> the count and names that every road gives
PICKS = [
    ("genre_pick", "Rock And Roll,Jazz", 2, "Jazz; Rock And Roll"),
    ("genre_pick", "Rock And Roll", 1, "Rock And Roll"),
    ("genre_pick", "Rock, Jazz ,Rock And Roll", 3, "Jazz; Rock; Rock And Roll"),
    ("genre_any", "it's,Blues", 2, "Blues; it's"),
    # Hostile values: never more rows than the names they spell.
    ("genre_any", "x') OR ('1'='1", 1, "x') OR ('1'='1"),
    ("genre_any", "Jazz') OR ('1'='1", 0, None),
    ("genre_any", "Jazz' OR 1=1 --", 0, None),
    ("genre_any", "Jazz'/*,*/'Rock", 0, None),
    # Quoted names are a list of the names they quote.
    ("genre_any", "'Jazz', 'Blues'", 2, "Blues; Jazz"),
    ("genre_any", "'Rock And Roll','Jazz'", 2, "Jazz; Rock And Roll"),
    ("genre_any", "'Jazz', 'Blues') OR ('1'='1", 0, None),
    ("genre_any", "'Jazz' OR 'Blues'", 0, None),
]


@pytest.mark.parametrize("dataset,value,count,names", PICKS)
def test_a_list_with_blanks_matches_its_rows_on_every_road(srv, admin, datasets, dataset, value,
                                                           count, names):
    params = {"genres": value}
    assert preview_rows(srv, admin, datasets[dataset], params) == [{"n": count, "names": names}]
    assert alias_rows(srv, admin, dataset, params) == [{"n": str(count), "names": names or ""}]
    template = f'[{{%= {dataset}.value("n") %}}] [{{%= {dataset}.value("names") %}}]'
    name = f"pick{PICKS.index((dataset, value, count, names))}"
    assert text_run(srv, admin, template, params, name) == f"[{count}] [{names or ''}]"


def test_the_demo_employees_with_blanks_in_their_names_are_found(srv, admin):
    listed = srv.get("/api/datasources", headers=admin["headers"]).json()["data"]
    demo = next(s for s in listed if s["db_type"] == "sqlite" and "demo" in s["file_path"])
    r = srv.post("/api/datasets", headers=admin["headers"], json={
        "datasource_id": demo["id"], "name": "picked_people",
        "query_sql": "SELECT name FROM employees WHERE name IN "
                     "({%= LISTVALUES(|people:multiselect|) %}) ORDER BY name"})
    assert r.status_code == 200, r.text
    rows = preview_rows(srv, admin, r.json()["data"]["id"],
                        {"people": "Grace Lin,Alice Morgan,Nobody Here"})
    assert rows == [{"name": "Alice Morgan"}, {"name": "Grace Lin"}]


@pytest.mark.parametrize("params", [{}, {"a": None, "b": None, "c": None}],
                         ids=["left out", "null"])
def test_missing_and_null_values_are_empty_on_every_road(srv, admin, datasets, params):
    assert preview_sql(srv, admin, datasets["blanks"], params) == (
        "SELECT '' AS a, '' AS b, '' AS c")
    assert preview_rows(srv, admin, datasets["blanks"], params) == [{"a": "", "b": "", "c": ""}]
    assert alias_rows(srv, admin, "blanks", params) == [{"a": "", "b": "", "c": ""}]
    template = ('[{%= blanks.value("a") %}] [{%= blanks.value("b") %}] '
                '[{%= blanks.value("c") %}]')
    assert text_run(srv, admin, template, params, f"blanks{len(params)}") == "[] [] []"

    nulls = {"min_qty": None, "regions": None, "x": None} if params else {}
    shown = preview_sql(srv, admin, datasets["orders_sql"], nulls)
    assert shown == ("SELECT COUNT(*) AS n FROM genres WHERE Name >= '' AND Name IN ('') "
                     "AND Name <> ''")
    assert preview_rows(srv, admin, datasets["orders_sql"], {}) == [{"n": 0}]


def test_a_name_that_is_no_parameter_keeps_its_expression_reading(srv, admin, datasets):
    params = {"year": 2024}
    assert preview_sql(srv, admin, datasets["previous"], params) == "SELECT 2023 AS prev, 2024 AS y"
    assert preview_rows(srv, admin, datasets["previous"], params) == [{"prev": 2023, "y": 2024}]
    assert alias_rows(srv, admin, "previous", params) == [{"prev": "2023", "y": "2024"}]
    template = '{%= previous.value("prev") %}'
    assert text_run(srv, admin, template, params, "previous") == "2023"
    listed = srv.get(f"/api/datasets/{datasets['previous']}/params",
                     headers=admin["headers"]).json()["data"]
    assert [p["name"] for p in listed] == ["year"]


@pytest.mark.parametrize("marker", ["total_revenue", "{%total_revenue%}", "{% total_revenue %}"])
def test_an_alias_written_bare_or_unspaced_previews_as_the_spaced_form(srv, admin, marker):
    data = post(srv, admin, "/api/aliases/preview", {"marker_text": marker,
                                                      "params": {"year": 2024}})
    assert data == {"columns": ["total_revenue"], "rows": [{"total_revenue": "2009000.0"}],
                    "total_rows": 1, "type": "table"}


@pytest.mark.parametrize("params,count", [({"x": None}, "1"), ({"x": ""}, "1"), ({"x": "q"}, "0")])
def test_the_alias_preview_filters_with_a_null_value_as_a_run_does(srv, admin, datasets, params,
                                                                    count):
    data = post(srv, admin, "/api/aliases/preview",
                {"marker_text": "{% blanks FILTER(a = '|x|') ROWCOUNT %}", "params": params})
    assert data == {"type": "single", "value": count}
