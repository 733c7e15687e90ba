"""What a configuration import refuses or passes over: callers without the permission, files that
are no package, unsafe entry names, a zip bomb, the configuration database as a data source, an
import that fails part-way, and entry names stored in GBK by other zip tools."""
import io
import zipfile

import openpyxl
import pytest

from report_setup import make_sales_db
from transfer_setup import (LIMITS, alias_list, config_xml, dataset, make_package,
                            module_site, sqlite_source)

CONFIG_DB_REFUSED = "The configuration database cannot be used as a data source"

site = module_site("refusals")


@pytest.fixture(scope="module")
def sales(tmp_path_factory):
    path = tmp_path_factory.mktemp("sales") / "sales.db"
    make_sales_db(path)
    return str(path)


def test_callers_need_a_token_and_the_permission(site):
    viewer = site.user("vera", "viewer")["headers"]
    package = make_package([("config.xml", config_xml())])
    calls = [
        lambda h: site.srv.post("/api/tbn/export", headers=h, json={}),
        lambda h: site.srv.post("/api/tbn/import", headers=h, files={"file": ("c.tbn", package)}),
        lambda h: site.srv.post("/api/tbn/import/preview", headers=h,
                                files={"file": ("c.tbn", package)}),
        lambda h: site.srv.get("/api/config/export", headers=h),
        lambda h: site.srv.post("/api/config/import", headers=h,
                                files={"file": ("c.json", b"{}")}),
    ]
    for call in calls:
        assert call({}).status_code == 401
        r = call(viewer)
        assert r.status_code == 403 and r.json() == {"detail": "Insufficient permissions"}


@pytest.mark.parametrize("route", ["/api/tbn/import", "/api/tbn/import/preview"])
def test_files_that_are_no_package_are_refused(site, route):
    before = site.snapshot()
    for name, data, text in [("config.zip", b"PK", "Only .tbn files are supported"),
                             ("config.tbn.zip", b"PK", "Only .tbn files are supported"),
                             ("empty.TBN", b"", "File is empty"),
                             ("plain.tbn", b"not a zip archive", None)]:
        r = site.srv.post(route, headers=site.admin, files={"file": (name, data)})
        assert r.status_code == 400, name
        if text:
            assert r.json() == {"detail": text}
    assert site.snapshot() == before


def test_unsafe_entry_names_are_passed_over(site):
    package = make_package([(name, b"bad") for name in (
        "templates/../evil.txt", "../evil.txt", "/evil.txt", "templates/con.txt",
        "templates/a:b.txt", "templates/tab\tname.txt", "templates\\..\\evil.txt")] +
        [("templates\\fine.txt", b"good")])
    assert site.preview(package).json()["data"]["summary"]["templates"] == 1
    r = site.import_package(package)
    assert r.status_code == 200, r.text
    assert r.json()["stats"] == {"datasources": 0, "datasets": 0, "templates": 1, "aliases": 0,
                                 "skipped": 0}
    assert (site.templates_dir / "fine.txt").read_bytes() == b"good"
    everything = [p.name for p in site.srv.data_dir.parent.rglob("*")]
    assert "evil.txt" not in everything and "con.txt" not in everything


@pytest.mark.parametrize("route", ["/api/tbn/import", "/api/tbn/import/preview"])
def test_a_zip_bomb_is_refused_before_it_unpacks(site, route):
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as archive:
        archive.writestr("config.xml", config_xml())
        with archive.open("templates/bomb.txt", "w") as entry:
            zeros = bytes(1 << 20)
            for _ in range(300):
                entry.write(zeros)
    assert len(out.getvalue()) < 2_000_000
    before = site.snapshot()
    r = site.srv.post(route, headers=site.admin, files={"file": ("bomb.tbn", out.getvalue())})
    assert r.status_code == 400 and r.json() == {"detail": LIMITS}
    assert site.snapshot() == before


def test_an_import_that_fails_part_way_changes_nothing(site, sales):
    site.import_package(make_package([
        ("config.xml", config_xml([sqlite_source("kept", sales)], [dataset("ds", "kept")])),
        ("templates/report.txt", b"original")]))
    site.set_aliases({"a": "original"})
    before = site.snapshot()
    config_db = str(site.srv.data_dir / "tabulon.db")
    package = make_package([
        ("config.xml", config_xml(
            [sqlite_source("kept", sales, host="changed"), sqlite_source("new", sales),
             sqlite_source("config", config_db)],
            [dataset("ds", "new", sql="SELECT 2"), dataset("ds2", "new")])),
        ("marker_aliases.json", alias_list([("a", "replaced"), ("b", "new")])),
        ("templates/report.txt", b"replaced"), ("templates/other.txt", b"new")])
    for route in ("/api/tbn/import", "/api/tbn/import/preview"):
        r = site.srv.post(route, headers=site.admin, files={"file": ("c.tbn", package)},
                          data={"overwrite": "true"})
        assert r.status_code == 400 and r.json() == {"detail": CONFIG_DB_REFUSED}
        assert site.snapshot() == before
    assert not [p for p in site.templates_dir.iterdir() if p.name.startswith(".tbn_import_")]


def test_entry_names_stored_in_gbk_are_recovered(site):
    placeholder = "templates/XXXX.xlsx"
    workbook = io.BytesIO()
    openpyxl.Workbook().save(workbook)
    data = make_package([(placeholder, workbook.getvalue())])
    gbk_name = "templates/".encode() + "数据".encode("gbk") + b".xlsx"
    assert len(gbk_name) == len(placeholder)
    data = data.replace(placeholder.encode(), gbk_name)
    info = zipfile.ZipFile(io.BytesIO(data)).infolist()[0]
    assert not info.flag_bits & 0x800
    assert site.preview(data).json()["data"]["summary"]["templates"] == 1
    assert site.import_package(data).json()["stats"]["templates"] == 1
    assert site.db.execute("SELECT name FROM report_templates WHERE file_name='数据.xlsx'"
                           ).fetchone() == ("数据",)
    assert (site.templates_dir / "数据.xlsx").read_bytes() == workbook.getvalue()
