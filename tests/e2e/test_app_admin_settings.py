"""The app's administration of the run-time settings (the preview limits, the report run
time-out, the query result budget): the list with their definitions, and updates that move a value
into its range instead of refusing it."""
import pytest

from app_admin_calls import call, users  # noqa: F401 (fixtures)

OK = (200, {"success": True})


def stored(db, key):
    row = db.execute("SELECT value FROM settings WHERE key=?", (key,)).fetchone()
    return row and row[0]


def test_the_list_shows_the_definitions_and_defaults(call, db):
    db.execute("DELETE FROM settings WHERE key LIKE 'preview_%' OR key IN ('run_timeout', "
               "'query_result_max_mb')")
    assert call("GET", "/api/admin/settings") == (200, [
        {"key": "preview_timeout", "label": "Data preview timeout (seconds)", "type": "int",
         "min": 10, "max": 3600, "value": "120", "default": "120"},
        {"key": "preview_max_rows", "label": "Max preview rows (0 = show all)", "type": "int",
         "min": 0, "max": 100000, "value": "100", "default": "100"},
        {"key": "run_timeout", "label": "Report run timeout (seconds)", "type": "int",
         "min": 10, "max": 86400, "value": "600", "default": "600"},
        {"key": "query_result_max_mb", "label": "Max query result size (MB)", "type": "int",
         "min": 1, "max": 4096, "value": "100", "default": "100"}])


@pytest.mark.parametrize("key,value,expected", [
    ("preview_timeout", "300", "300"),
    ("preview_timeout", "5", "10"),
    ("preview_timeout", "99999", "3600"),
    ("preview_timeout", " 300 ", "300"),
    ("preview_timeout", "\u2003+0300\n", "300"),
    ("preview_timeout", "-7", "10"),
    ("preview_max_rows", "0", "0"),
    ("preview_max_rows", "250000", "100000"),
    ("run_timeout", "5", "10"),
    ("run_timeout", "100000", "86400"),
    ("query_result_max_mb", "0", "1"),
    ("query_result_max_mb", "99999", "4096"),
])
def test_values_are_moved_into_their_range(srv, call, db, users, key, value, expected):
    assert call("PUT", f"/api/admin/settings/{key}", {"value": value}) == OK
    assert stored(db, key) == expected
    # The browser's list reads the same row.
    listed = srv.get("/api/settings", headers=users["admin"]["headers"]).json()["data"]
    assert {item["key"]: item["value"] for item in listed}[key] == expected


@pytest.mark.parametrize("body", [{"value": 300}, {"value": "3.5"}, {"value": ""},
                                  {"value": "3 00"}, {}, {"value": None}, [1],
                                  {"value": "9" * 20}, {"value": "+-3"}])
def test_values_that_are_no_integer_text_are_refused(call, db, body):
    call("PUT", "/api/admin/settings/preview_timeout", {"value": "200"})
    assert call("PUT", "/api/admin/settings/preview_timeout", body) == \
        (400, {"detail": "Must be an integer"})
    assert stored(db, "preview_timeout") == "200"


@pytest.mark.parametrize("key", ["PREVIEW_TIMEOUT", "preview_timeout2", "other"])
def test_unknown_keys_are_refused(call, db, key):
    before = db.execute("SELECT COUNT(*) FROM settings").fetchone()
    assert call("PUT", f"/api/admin/settings/{key}", {"value": "30"}) == \
        (404, {"detail": "Unknown setting"})
    assert db.execute("SELECT COUNT(*) FROM settings").fetchone() == before
