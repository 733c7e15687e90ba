"""A package export whose template files are not all readable: it answers 200 with those
templates left out, names them in two headers (a count and a JSON list in ASCII that stays
within a bound) and in the log, and is otherwise the package it would be without them."""
import io
import json
import zipfile
from pathlib import Path

from report_setup import upload
from transfer_setup import Site

COUNT = "X-Templates-Left-Out-Count"
NAMES = "X-Templates-Left-Out"


def entries(data):
    return zipfile.ZipFile(io.BytesIO(data)).namelist()


def uploaded(site, file_name, text):
    r = upload(site.srv, site.admin, Path(file_name).stem, file_name, text.encode())
    assert r.status_code == 200, r.text
    return site.db.execute("SELECT id, file_path FROM report_templates WHERE id = "
                           "(SELECT max(id) FROM report_templates)").fetchone()


def test_unreadable_files_are_left_out_and_named(tmp_path):
    site = Site(tmp_path / "a")
    try:
        orders_id, orders = uploaded(site, "my_orders.csv", "city;qty\n")
        _, accented = uploaded(site, "Résumé «été».txt", "Zoë's \"notes\"\n")
        kept_id, kept = uploaded(site, "kept.txt", "kept\n")
        # Two files of one name: the second's entry is named as if the first were there.
        _, twin = uploaded(site, "my_orders.csv", "second\n")
        Path(orders).unlink()
        Path(accented).unlink()

        r = site.srv.post("/api/tbn/export", headers=site.admin, json={})
        assert r.status_code == 200, r.text
        assert entries(r.content) == ["config.xml", "marker_aliases.json", "templates/kept.txt",
                                      "templates/my_orders (2).csv"]
        archive = zipfile.ZipFile(io.BytesIO(r.content))
        assert archive.read("templates/my_orders (2).csv") == Path(twin).read_bytes()
        assert r.headers[COUNT] == "2"
        assert r.headers[NAMES].isascii()
        assert json.loads(r.headers[NAMES]) == ["my_orders.csv", "Résumé «été».txt"]
        log = site.srv.stderr_text()
        assert 'export: template "my_orders.csv" left out' in log
        assert 'export: template "Résumé «été».txt" left out' in log

        # Byte for byte the package of the readable templates alone, which names nothing.
        chosen = site.srv.post("/api/tbn/export", headers=site.admin,
                               json={"template_ids": [kept_id]})
        assert chosen.status_code == 200
        assert COUNT not in chosen.headers and NAMES not in chosen.headers
        assert entries(chosen.content) == ["config.xml", "marker_aliases.json",
                                           "templates/kept.txt"]
        without_twin = site.srv.post("/api/tbn/export", headers=site.admin,
                                     json={"template_ids": [orders_id, kept_id]})
        assert without_twin.content == chosen.content
        assert json.loads(without_twin.headers[NAMES]) == ["my_orders.csv"]
    finally:
        site.stop()


def test_a_long_list_of_names_stays_within_the_header_bound(tmp_path):
    site = Site(tmp_path / "a")
    try:
        owner = site.db.execute("SELECT id FROM users WHERE username='admin'").fetchone()[0]
        names = [f"订单 {i:03d} " + "x" * 80 + ".csv" for i in range(300)]
        site.db.executemany(
            "INSERT INTO report_templates(name,file_name,file_path,owner_id) VALUES (?,?,?,?)",
            [(n, n, str(tmp_path / "nowhere" / n), owner) for n in names])
        r = site.srv.post("/api/tbn/export", headers=site.admin, json={})
        assert r.status_code == 200, r.text
        assert entries(r.content) == ["config.xml", "marker_aliases.json"]
        assert r.headers[COUNT] == "300"
        listed = json.loads(r.headers[NAMES])
        assert 0 < len(listed) < 300 and listed == names[:len(listed)]
        assert len(r.headers[NAMES]) <= 4096
    finally:
        site.stop()
