"""The app's administration of datasets and their parameter rows: the list with the data
source's name, creation on an existing data source, updates that keep what they leave out,
deletion refused while a template uses the dataset, and the parameter rows read and replaced."""
import itertools

import pytest

from app_admin_calls import call, users  # noqa: F401 (fixtures)
from report_setup import upload, xlsx_bytes

OK = (200, {"success": True})
NOT_FOUND = (404, {"detail": "Dataset not found"})
NO_SOURCE = (400, {"detail": "Data source not found"})
ITEM_KEYS = ["id", "name", "data_source_id", "sql_text", "description", "data_source_name"]
PARAM_KEYS = ["id", "dataset_id", "param_key", "param_type", "display_name", "default_value",
              "options", "required", "placeholder", "sort_order"]


@pytest.fixture(scope="module")
def source(call):
    status, answer = call("POST", "/api/admin/data_sources", {"name": "warehouse",
                                                              "db_type": "sqlite"})
    assert status == 200
    return answer["id"]


def stored(db, did):
    return db.execute("SELECT name, datasource_id, query_sql, description, return_type, "
                      "params_json, owner_id FROM datasets WHERE id=?", (did,)).fetchone()


def create(call, body):
    status, answer = call("POST", "/api/admin/datasets", body)
    assert status == 200 and list(answer) == ["success", "id"] and answer["success"] is True, answer
    return answer["id"]


NUMBERS = itertools.count(1)


def unique(name):
    """A name of its own for each case: a second dataset of one name is refused."""
    return f"{name} {next(NUMBERS)}"


def count(db, table):
    return db.execute(f"SELECT COUNT(*) FROM {table}").fetchone()[0]


def test_the_list_names_each_data_source(call, db, source):
    did = create(call, {"name": "orders", "data_source_id": source, "sql_text": "SELECT 1",
                        "description": "All orders"})
    db.execute("INSERT INTO datasets(datasource_id, name, query_sql, description) "
               "VALUES (999999, 'stray', 'SELECT 2', NULL)")
    status, listed = call("GET", "/api/admin/datasets")
    assert status == 200 and all(list(item) == ITEM_KEYS for item in listed)
    assert [d["id"] for d in listed] == sorted(d["id"] for d in listed)
    by_name = {d["name"]: d for d in listed}
    assert by_name["orders"] == {"id": did, "name": "orders", "data_source_id": source,
                                 "sql_text": "SELECT 1", "description": "All orders",
                                 "data_source_name": "warehouse"}
    assert (by_name["stray"]["description"], by_name["stray"]["data_source_name"]) == ("", "")


def test_creation_stores_a_shared_dataset_with_the_column_defaults(call, db, source):
    did = create(call, {"data_source_id": source, "name": None, "return_type": "single"})
    assert stored(db, did) == ("", source, "", "", "multi_row", "[]", 0)


@pytest.mark.parametrize("body", [{}, {"data_source_id": None}, {"data_source_id": "1"},
                                  {"data_source_id": 999999}, {"data_source_id": 1.0}, [1]])
def test_creation_needs_an_existing_data_source(call, db, body):
    before = count(db, "datasets")
    assert call("POST", "/api/admin/datasets", body) == NO_SOURCE
    assert count(db, "datasets") == before


@pytest.mark.parametrize("body,changed", [
    ({}, {}),
    ({"name": "renamed"}, {"name": "renamed"}),
    ({"name": None, "sql_text": None, "description": None, "data_source_id": None}, {}),
    ({"sql_text": "SELECT 9", "description": ""}, {"query_sql": "SELECT 9", "description": ""}),
    ({"name": 3}, {"name": ""}),
])
def test_updates_keep_what_they_leave_out(call, db, source, body, changed):
    did = create(call, {"name": unique("base"), "data_source_id": source, "sql_text": "SELECT 1",
                        "description": "d"})
    keys = ["name", "datasource_id", "query_sql", "description", "return_type", "params_json",
            "owner_id"]
    before = dict(zip(keys, stored(db, did)))
    assert call("PUT", f"/api/admin/datasets/{did}", body) == OK
    assert dict(zip(keys, stored(db, did))) == {**before, **changed}


def test_an_update_moves_a_dataset_only_to_an_existing_data_source(call, db, source):
    did = create(call, {"name": "mover", "data_source_id": source})
    _, other = call("POST", "/api/admin/data_sources", {"name": "other"})
    assert call("PUT", f"/api/admin/datasets/{did}", {"data_source_id": other["id"]}) == OK
    assert stored(db, did)[1] == other["id"]
    for refused in (999999, "1", 2.5):
        assert call("PUT", f"/api/admin/datasets/{did}",
                    {"data_source_id": refused, "name": "lost"}) == NO_SOURCE
    assert stored(db, did)[:2] == ("mover", other["id"])
    assert call("PUT", "/api/admin/datasets/999999", {"name": "x"}) == NOT_FOUND


def add_template(db, dataset_ids, file_path="/nowhere/t.xlsx"):
    db.execute("INSERT INTO report_templates(name, file_name, file_path, dataset_ids) "
               "VALUES ('t', 't.xlsx', ?, ?)", (file_path, dataset_ids))


def test_templates_listing_the_id_block_the_deletion(call, db, source):
    did = create(call, {"name": "listed", "data_source_id": source})
    add_template(db, f"[{did}, 0, {did}]")
    add_template(db, f"[{did}]")
    # Neither a text element nor broken JSON names the dataset.
    add_template(db, f'["{did}"]')
    add_template(db, f"[{did}")
    add_template(db, None)
    assert call("DELETE", f"/api/admin/datasets/{did}") == \
        (400, {"detail": "This dataset is referenced by 2 reports and cannot be deleted"})
    assert stored(db, did) is not None
    db.execute("DELETE FROM report_templates WHERE dataset_ids LIKE ?", (f"[{did}%",))
    assert call("DELETE", f"/api/admin/datasets/{did}") == OK
    assert stored(db, did) is None


def test_templates_whose_markers_use_the_dataset_block_the_deletion(srv, call, db, users,
                                                                    source):
    headers = users["admin"]["headers"]
    # The owner's "sales" is what the template's marker reads; a shared one of that name is not.
    r = srv.post("/api/datasets", headers=headers,
                 json={"datasource_id": source, "name": "sales", "query_sql": "SELECT 1"})
    assert r.status_code == 200, r.text
    owned = r.json()["data"]["id"]
    # The app's own route refuses a second "sales" of the caller's: the pair is made as it was
    # before names were checked.
    db.execute("INSERT INTO datasets(datasource_id, name, query_sql, owner_id) "
               "VALUES (?, 'sales', 'SELECT 1', 0)", (source,))
    shared = db.execute("SELECT max(id) FROM datasets").fetchone()[0]
    r = upload(srv, headers, "Marked", "marked.xlsx", xlsx_bytes())
    assert r.status_code == 200, r.text
    # What the markers name is read from the file, not from the stored scan.
    db.execute("UPDATE report_templates SET markers_json='[]'")
    assert call("DELETE", f"/api/admin/datasets/{owned}") == \
        (400, {"detail": "This dataset is referenced by 1 reports and cannot be deleted"})
    assert call("DELETE", f"/api/admin/datasets/{shared}") == OK
    assert stored(db, owned) is not None


def test_deletion_takes_the_parameter_rows(call, db, source):
    did = create(call, {"name": "with params", "data_source_id": source})
    assert call("PUT", f"/api/admin/datasets/{did}/params",
                [{"param_key": "a"}, {"param_key": "b"}]) == OK
    assert call("DELETE", f"/api/admin/datasets/{did}") == OK
    assert db.execute("SELECT COUNT(*) FROM dataset_params WHERE dataset_id=?",
                      (did,)).fetchone() == (0,)
    assert call("DELETE", f"/api/admin/datasets/{did}") == NOT_FOUND


@pytest.mark.parametrize("element,expected", [
    ({}, ("", "text", "", "", "", 1, "", 0)),
    ("not an object", ("", "text", "", "", "", 1, "", 0)),
    ({"param_key": "d", "param_type": "date", "display_name": "Day", "default_value": "2024-01-01",
      "options": "a,b", "required": False, "placeholder": "yyyy", "sort_order": 3},
     ("d", "date", "Day", "2024-01-01", "a,b", 0, "yyyy", 3)),
    ({"param_type": ""}, ("", "text", "", "", "", 1, "", 0)),
    ({key: None for key in ("param_key", "param_type", "display_name", "default_value", "options",
                             "required", "placeholder", "sort_order")},
     ("", "text", "", "", "", 1, "", 0)),
    ({"required": 0, "sort_order": 2.0, "default_value": 5, "options": ["x", "y"]},
     ("", "text", "", "5", '["x","y"]', 1, "", 0)),
    ({"required": "false", "default_value": 2.5, "display_name": True, "param_key": {"k": 1}},
     ('{"k":1}', "text", "True", "2.5", "", 1, "", 0)),
])
def test_parameter_elements_are_stored_in_their_text_form(call, db, source, element, expected):
    did = create(call, {"name": unique("typed"), "data_source_id": source})
    assert call("PUT", f"/api/admin/datasets/{did}/params", [element]) == OK
    rows = db.execute("SELECT param_key, param_type, display_name, default_value, options, "
                      "required, placeholder, sort_order FROM dataset_params WHERE dataset_id=?",
                      (did,)).fetchall()
    assert rows == [expected]


def test_parameter_rows_read_back_in_their_sort_order(call, db, source):
    did = create(call, {"name": "ordered", "data_source_id": source})
    body = {"params": [{"param_key": "late", "sort_order": 9, "required": False},
                       {"param_key": "early", "sort_order": -1, "options": "[]"}]}
    assert call("PUT", f"/api/admin/datasets/{did}/params", body) == OK
    status, rows = call("GET", f"/api/admin/datasets/{did}/params")
    assert status == 200 and all(list(r) == PARAM_KEYS for r in rows)
    ids = dict(db.execute("SELECT param_key, id FROM dataset_params WHERE dataset_id=?", (did,)))
    assert rows == [
        {"id": ids["early"], "dataset_id": did, "param_key": "early", "param_type": "text",
         "display_name": "", "default_value": "", "options": "[]", "required": True,
         "placeholder": "", "sort_order": -1},
        {"id": ids["late"], "dataset_id": did, "param_key": "late", "param_type": "text",
         "display_name": "", "default_value": "", "options": "", "required": False,
         "placeholder": "", "sort_order": 9}]
    assert call("GET", "/api/admin/datasets/999999/params") == (200, [])


@pytest.mark.parametrize("body", [[], {}, {"params": []}])
def test_an_empty_replacement_clears_the_rows(call, db, source, body):
    did = create(call, {"name": unique("cleared"), "data_source_id": source})
    assert call("PUT", f"/api/admin/datasets/{did}/params", [{"param_key": "a"}]) == OK
    assert call("PUT", f"/api/admin/datasets/{did}/params", body) == OK
    assert call("GET", f"/api/admin/datasets/{did}/params") == (200, [])
    assert call("PUT", "/api/admin/datasets/999999/params", body) == OK


@pytest.mark.parametrize("body", ["text", 5, b"null", True, {"params": {"a": 1}},
                                  {"params": None}])
def test_a_malformed_replacement_keeps_the_rows(call, db, source, body):
    did = create(call, {"name": unique("kept"), "data_source_id": source})
    assert call("PUT", f"/api/admin/datasets/{did}/params", [{"param_key": "a"}]) == OK
    assert call("PUT", f"/api/admin/datasets/{did}/params", body) == \
        (400, {"detail": "Malformed request body"})
    assert [r["param_key"] for r in call("GET", f"/api/admin/datasets/{did}/params")[1]] == ["a"]


def test_a_failed_replacement_changes_nothing(call, db, source):
    before = count(db, "dataset_params")
    status, _ = call("PUT", "/api/admin/datasets/999999/params",
                     [{"param_key": "a"}, {"param_key": "b"}])
    assert status == 500 and count(db, "dataset_params") == before
    did = create(call, {"name": "atomic", "data_source_id": source})
    assert call("PUT", f"/api/admin/datasets/{did}/params", [{"param_key": "old"}]) == OK
    db.execute("CREATE TRIGGER refuse_boom BEFORE INSERT ON dataset_params "
               "WHEN NEW.param_key = 'boom' BEGIN SELECT RAISE(ABORT, 'refused'); END")
    try:
        status, _ = call("PUT", f"/api/admin/datasets/{did}/params",
                         [{"param_key": "new"}, {"param_key": "boom"}])
    finally:
        db.execute("DROP TRIGGER refuse_boom")
    assert status == 500
    assert [r["param_key"] for r in call("GET", f"/api/admin/datasets/{did}/params")[1]] == ["old"]
