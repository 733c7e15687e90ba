"""Shared setup of the transfer tests: servers with a signed-in administrator, packages read and
made with zipfile, and snapshots of what a server stores."""
import io
import json
import sqlite3
import zipfile

import pytest

import openpyxl

from conftest import start_server
from report_setup import account, run_and_download

LIMITS = "Package exceeds the size limits"


def module_site(folder):
    """A fixture of one Site for a whole test module, in a temporary folder named `folder`."""
    @pytest.fixture(scope="module")
    def site(tmp_path_factory):
        made = Site(tmp_path_factory.mktemp(folder))
        yield made
        made.stop()
    return site


class Site:
    """A server, its configuration database and its administrator."""

    def __init__(self, data_dir):
        self.srv = start_server(data_dir)
        self.db = sqlite3.connect(self.srv.data_dir / "tabulon.db", isolation_level=None)
        self.admin = account(self.srv, self.db, "admin")["headers"]
        self.clear_demo()

    def clear_demo(self):
        """Starts from an empty configuration: the demo rows and files a fresh server seeds."""
        for table in ("app_reports", "report_templates", "dataset_params", "datasets",
                      "datasource_configs"):
            self.db.execute(f"DELETE FROM {table}")
        for path in self.templates_dir.iterdir():
            path.unlink()
        if self.alias_store.exists():
            self.alias_store.unlink()

    def user(self, name, role):
        return account(self.srv, self.db, name, role)

    @property
    def templates_dir(self):
        return self.srv.data_dir / "uploads" / "templates"

    @property
    def alias_store(self):
        return self.srv.data_dir / "uploads" / "data" / "marker_aliases.json"

    def set_aliases(self, aliases):
        self.alias_store.parent.mkdir(parents=True, exist_ok=True)
        self.alias_store.write_text(json.dumps(aliases, ensure_ascii=False), encoding="utf-8")

    def export(self, headers=None, body=None):
        r = self.srv.post("/api/tbn/export", headers=headers or self.admin,
                          json={} if body is None else body)
        assert r.status_code == 200, r.text
        return r.content

    def import_package(self, data, overwrite=None, headers=None, name="config.tbn"):
        fields = {} if overwrite is None else {"overwrite": overwrite}
        return self.srv.post("/api/tbn/import", headers=headers or self.admin,
                             files={"file": (name, data)}, data=fields)

    def preview(self, data, headers=None, name="config.tbn"):
        return self.srv.post("/api/tbn/import/preview", headers=headers or self.admin,
                             files={"file": (name, data)})

    def snapshot(self):
        """Every stored row of the transferred tables, the template files and the alias store."""
        rows = {table: self.db.execute(f"SELECT * FROM {table} ORDER BY id").fetchall()
                for table in ("datasource_configs", "datasets", "report_templates")}
        files = {p.relative_to(self.templates_dir).as_posix(): p.read_bytes()
                 for p in sorted(self.templates_dir.rglob("*")) if p.is_file()}
        aliases = self.alias_store.read_bytes() if self.alias_store.exists() else None
        return rows, files, aliases

    def stop(self):
        self.db.close()
        self.srv.stop()


DEMO_SOURCE = "Local SQLite Demo"


class Demo:
    """A fresh server with its demo content and its first account."""

    def __init__(self, data_dir):
        self.srv = start_server(data_dir)
        self.db = sqlite3.connect(self.srv.data_dir / "tabulon.db", isolation_level=None)
        self.headers = account(self.srv, self.db, "admin")["headers"]

    def demo_source(self):
        return self.db.execute("SELECT id, file_path, description FROM datasource_configs "
                               "WHERE name=?", (DEMO_SOURCE,)).fetchone()

    def stop(self):
        self.db.close()
        self.srv.stop()


def names_held_twice(server):
    """Owner and name of every dataset name that one owner holds more than once."""
    return server.db.execute("SELECT owner_id, name FROM datasets GROUP BY owner_id, name "
                             "HAVING count(*) > 1").fetchall()


def demo_02_title(server):
    """The title of demo 02 run for 2024, which states the year's total revenue."""
    template = server.db.execute("SELECT id FROM report_templates WHERE file_name=?",
                                 ("02_Regional_Performance.xlsx",)).fetchone()[0]
    out = run_and_download(server.srv, server.headers, template, {"year": 2024})
    return openpyxl.load_workbook(io.BytesIO(out)).active["A1"].value


def demo_02_expected_title(demo_db_path):
    with sqlite3.connect(f"file:{demo_db_path}?mode=ro", uri=True) as demo:
        total = demo.execute("SELECT SUM(revenue) FROM sales WHERE year=2024").fetchone()[0]
    return f"Regional Performance Report - Total Revenue {total:.1f}"


def make_package(entries):
    """A zip archive of (name, bytes) pairs in order."""
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as archive:
        for name, data in entries:
            archive.writestr(name, data)
    return out.getvalue()


def config_xml(datasources=(), datasets=()):
    """The package text, one element per given (element, value) list."""
    def element(name, value):
        return f"<{name}>{value}</{name}>" if value != "" else f"<{name} />"

    parts = ["<?xml version='1.0' encoding='utf-8'?>\n<TabulonConfig>"]
    for fields in datasources:
        parts.append("<DataSource>" + "".join(element(k, v) for k, v in fields) + "</DataSource>")
    for fields in datasets:
        parts.append("<DataSet>" + "".join(element(k, v) for k, v in fields) +
                     "<Params></Params></DataSet>")
    parts.append("</TabulonConfig>")
    return "".join(parts).encode()


def sqlite_source(name, file_path, password="", host=""):
    return [("Name", name), ("DBType", "sqlite"), ("Host", host), ("Port", "0"), ("User", ""),
            ("Password", password), ("Database", ""), ("FilePath", file_path),
            ("Description", "")]


def dataset(name, owner_name, sql="SELECT 1 AS one", source_id="0"):
    return [("Name", name), ("DataSourceID", source_id), ("OwnerName", owner_name),
            ("QuerySQL", sql), ("ReturnType", "multi_row"), ("Description", "")]


def alias_list(pairs):
    return json.dumps([{"alias": a, "target": t} for a, t in pairs]).encode()
