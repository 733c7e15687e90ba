"""The run-time settings of "/api/settings" (the preview limits, the report run time-out, the
query result budget): reading for every signed-in user, changing for the holders of `user:manage`
(superusers among them), bounds and the integer form of stored values."""
import pytest

from test_datasources import INSUFFICIENT, site_fixture, detail

LIST_KEYS = ["key", "label", "type", "min", "max", "value", "default"]
SINGLE_KEYS = ["key", "value", "label", "type", "min", "max", "default"]
UNKNOWN = "Unknown configuration item"


site = site_fixture("settings")


def stored(site, key):
    row = site.db.execute("SELECT value FROM settings WHERE key=?", (key,)).fetchone()
    return row and row[0]


def test_routes_need_a_token(site):
    for method in ["get", "put"]:
        r = getattr(site.srv, method)("/api/settings/preview_timeout", json={"value": "60"})
        assert r.status_code == 401
    assert site.srv.get("/api/settings").status_code == 401


def test_fresh_list_and_single_reads(site):
    r = site.victor.get("/api/settings")
    assert r.status_code == 200
    items = r.json()["data"]
    assert [list(item) for item in items] == [LIST_KEYS] * 4
    assert items == [
        {"key": "preview_timeout", "label": "Data preview timeout (seconds)", "type": "int",
         "min": 10, "max": 3600, "value": "120", "default": "120"},
        {"key": "preview_max_rows", "label": "Max preview rows (0 = show all)", "type": "int",
         "min": 0, "max": 100000, "value": "100", "default": "100"},
        {"key": "run_timeout", "label": "Report run timeout (seconds)", "type": "int",
         "min": 10, "max": 86400, "value": "600", "default": "600"},
        {"key": "query_result_max_mb", "label": "Max query result size (MB)", "type": "int",
         "min": 1, "max": 4096, "value": "100", "default": "100"}]
    single = site.victor.get("/api/settings/preview_max_rows").json()["data"]
    assert list(single) == SINGLE_KEYS and single["value"] == "100"
    for key in ["demo_seeded", "Preview_Timeout", "secret_key"]:
        for r in [site.admin.get(f"/api/settings/{key}"),
                  site.admin.put(f"/api/settings/{key}", json={"value": "50"})]:
            assert r.status_code == 404 and detail(r) == UNKNOWN, key


@pytest.mark.parametrize("key,value,status,answer", [
    ("preview_timeout", "5", 400, "Value cannot be less than 10"),
    ("preview_timeout", "3601", 400, "Value cannot be greater than 3600"),
    ("preview_max_rows", "100001", 400, "Value cannot be greater than 100000"),
    ("preview_timeout", "300s", 400, "Value must be an integer"),
    ("preview_timeout", "3e2", 400, "Value must be an integer"),
    ("preview_timeout", "", 400, "Value must be an integer"),
    ("preview_timeout", 300, 400, "Value must be an integer"),
    ("preview_timeout", None, 400, "Value must be an integer"),
    ("preview_timeout", "+0300", 200, "300"),
    ("preview_timeout", "10", 200, "10"),
    ("preview_timeout", "3600", 200, "3600"),
    ("preview_max_rows", "0", 200, "0"),
    ("run_timeout", "9", 400, "Value cannot be less than 10"),
    ("run_timeout", "86401", 400, "Value cannot be greater than 86400"),
    ("run_timeout", "1800", 200, "1800"),
    ("query_result_max_mb", "0", 400, "Value cannot be less than 1"),
    ("query_result_max_mb", "4097", 400, "Value cannot be greater than 4096"),
    ("query_result_max_mb", "4096", 200, "4096"),
    ("query_result_max_mb", "1", 200, "1"),
])
def test_update_bounds_and_form(site, key, value, status, answer):
    before = stored(site, key)
    r = site.admin.put(f"/api/settings/{key}", json={"value": value, "key": "preview_max_rows"})
    assert r.status_code == status
    if status == 200:
        assert r.json() == {"data": {"key": key, "value": answer}}
        assert stored(site, key) == answer
        assert site.victor.get(f"/api/settings/{key}").json()["data"]["value"] == answer
    else:
        assert detail(r) == answer and stored(site, key) == before


def test_only_user_managers_change_settings(site):
    before = stored(site, "preview_max_rows")
    for client in [site.alice, site.victor]:
        r = client.put("/api/settings/preview_max_rows", json={"value": "7"})
        assert r.status_code == 403 and detail(r) == INSUFFICIENT
    assert stored(site, "preview_max_rows") == before
    # The built-in role "admin" holds `user:manage` without the superuser flag.
    manager = site.sign_up("uma", "admin")
    assert site.db.execute("SELECT is_superuser FROM users WHERE id=?",
                           (manager.id,)).fetchone() == (0,)
    r = manager.put("/api/settings/preview_max_rows", json={"value": "7"})
    assert r.status_code == 200 and stored(site, "preview_max_rows") == "7"
    site.admin.put("/api/settings/preview_max_rows", json={"value": before or "100"})


def test_empty_stored_value_lists_as_empty(site):
    site.db.execute("INSERT INTO settings(key,value) VALUES ('preview_max_rows','') "
                    "ON CONFLICT(key) DO UPDATE SET value=''")
    items = site.alice.get("/api/settings").json()["data"]
    assert items[1]["value"] == "" and items[1]["default"] == "100"
    site.db.execute("UPDATE settings SET value=NULL WHERE key='preview_max_rows'")
    assert site.alice.get("/api/settings/preview_max_rows").json()["data"]["value"] == "100"
