"""One server's demo content and own templates moved to servers whose demo database lies
elsewhere, as on another machine, by an overwrite import of its package and by its JSON document:
each demo source keeps its own working path while its other settings follow the import, and
every imported template holds the markers that a rescan of its file finds."""
import json
from pathlib import Path

import pytest

from report_setup import CSV_TEXT, docx_bytes, upload, xlsx_bytes
from transfer_setup import Demo, demo_02_expected_title, demo_02_title

OWN_FILES = [("Own sales", "own_sales.xlsx", xlsx_bytes()),
             ("Own letter", "own_letter.docx", docx_bytes()),
             ("Own table", "own_table.csv", CSV_TEXT.encode())]


@pytest.fixture(scope="module")
def moved(tmp_path_factory):
    """Server A's package imported with overwrite into server B, and its JSON document into
    server C, A's demo database gone; by route, the server and its own demo database path."""
    a = Demo(tmp_path_factory.mktemp("demo_a"))
    targets = {"package": Demo(tmp_path_factory.mktemp("demo_b")),
               "json": Demo(tmp_path_factory.mktemp("demo_c"))}
    try:
        for name, file_name, data in OWN_FILES:
            r = upload(a.srv, a.headers, name, file_name, data)
            assert r.status_code == 200, r.text
        source_id, a_path, _ = a.demo_source()
        r = a.srv.put(f"/api/datasources/{source_id}", headers=a.headers,
                      json={"description": "Demo of server A"})
        assert r.status_code == 200, r.text
        package = a.srv.post("/api/tbn/export", headers=a.headers, json={})
        document = a.srv.get("/api/config/export", headers=a.headers)
        assert package.status_code == document.status_code == 200
    finally:
        a.stop()
    Path(a_path).unlink()
    paths = {route: target.demo_source()[1] for route, target in targets.items()}
    assert a_path not in paths.values() and all(Path(p).is_file() for p in paths.values())
    b, c = targets["package"], targets["json"]
    r = b.srv.post("/api/tbn/import", headers=b.headers,
                   files={"file": ("config.tbn", package.content)}, data={"overwrite": "true"})
    assert r.status_code == 200, r.text
    r = c.srv.post("/api/config/import", headers=c.headers,
                   files={"file": ("config.json", document.content)})
    assert r.status_code == 200, r.text
    yield {route: (target, paths[route]) for route, target in targets.items()}
    for target in targets.values():
        target.stop()


@pytest.mark.parametrize("route", ["package", "json"])
def test_the_demo_source_keeps_its_own_path_and_takes_the_rest(moved, route):
    server, own_path = moved[route]
    assert server.demo_source()[1:] == (own_path, "Demo of server A")
    assert demo_02_title(server) == demo_02_expected_title(own_path)


def test_every_imported_template_holds_the_markers_a_rescan_finds(moved):
    b, _ = moved["package"]
    rows = b.db.execute("SELECT id, file_name, markers_json FROM report_templates "
                        "ORDER BY id").fetchall()
    assert {f for _, f, _ in rows} >= {f for _, f, _ in OWN_FILES}
    for template_id, file_name, stored in rows:
        r = b.srv.post(f"/api/templates/{template_id}/rescan", headers=b.headers)
        assert r.status_code == 200, r.text
        rescanned = r.json()["data"]
        assert rescanned, file_name
        assert json.loads(stored) == rescanned, file_name
