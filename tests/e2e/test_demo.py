"""The demo content: the carried assets, seeding at first start and by --seed-demo, the switch
from content a Chinese edition seeded, the demo data source following its data directory, and
every demo workbook run and read back by openpyxl and LibreOffice."""
import csv
import hashlib
import io
import json
import re
import shutil
import sqlite3
import subprocess
import zipfile
from pathlib import Path

import openpyxl
import pytest

from conftest import BIN, ROOT, run_binary, start_server
from demo_expect import CHINESE_DATASETS, CHINESE_SHEETS, DATASETS, LAYOUTS, TEMPLATES
from report_setup import account, run_and_download

ASSETS = ROOT / "assets" / "demo"
EN_DB = ASSETS / "en" / "demo_data.db"
CN_DB = ASSETS / "cn" / "demo_data.db"
SEEDED_OUT = "Built-in demo data injected (demo data sources / datasets / demo reports)"
SWITCHED_OUT = "Pre-seeded demo data switched to this edition's language"


def query(path, sql, args=()):
    connection = sqlite3.connect(f"file:{path}?mode=ro", uri=True)
    try:
        return connection.execute(sql, args).fetchall()
    finally:
        connection.close()


# ---- the carried assets ---------------------------------------------------------------------

def role_of(cell):
    font, fill, align = cell.font, cell.fill, cell.alignment
    if fill.fill_type == "solid":
        assert fill.fgColor.rgb == "FF4472C4" and font.b and font.color.rgb == "FFFFFFFF"
        assert align.horizontal == "center"
        return "header"
    if font.b and align.horizontal == "center":
        return "title"
    if font.b:
        return "caption"
    if align.vertical in ("top", "center"):
        return "table"
    return "plain"


def filled_cells(ws):
    return {c.coordinate: c.value for row in ws.iter_rows() for c in row if c.value is not None}


@pytest.mark.parametrize("file_name", sorted(LAYOUTS))
def test_english_workbooks_hold_their_layout(file_name):
    sheet, columns, width, merged, cells = LAYOUTS[file_name]
    wb = openpyxl.load_workbook(ASSETS / "en" / "templates" / file_name)
    assert wb.sheetnames == [sheet]
    ws = wb.active
    assert filled_cells(ws) == {ref: text for ref, (_, text) in cells.items()}
    assert {ref: role_of(ws[ref]) for ref in cells} == {ref: role for ref, (role, _) in cells.items()}
    assert [str(r) for r in ws.merged_cells.ranges] == [merged]
    assert {c: ws.column_dimensions[c].width for c in columns} == {c: width for c in columns}
    assert ws["A1"].font.sz == (16 if file_name.startswith("06") else 14)
    table_alignment = "center" if file_name.startswith("07") else "top"
    assert {ws[ref].alignment.vertical for ref, (role, _) in cells.items() if role == "table"} \
        == {table_alignment}
    with zipfile.ZipFile(ASSETS / "en" / "templates" / file_name) as z:
        assert not any(n.startswith("docProps/") for n in z.namelist())  # no author
        assert b"absPath" not in z.read("xl/workbook.xml")


def markers(ws):
    return {ref: v for ref, v in filled_cells(ws).items() if "{%" in str(v) and "%}" in str(v)
            and ref != "A1" and not str(v).startswith("2. ")}


@pytest.mark.parametrize("pair", TEMPLATES, ids=[t[0] for t in TEMPLATES])
def test_chinese_workbooks_share_the_markers_and_layout_of_their_english_pair(pair):
    en = openpyxl.load_workbook(ASSETS / "en" / "templates" / pair[0]).active
    cn = openpyxl.load_workbook(ASSETS / "cn" / "templates" / pair[3]).active
    assert cn.title == CHINESE_SHEETS[TEMPLATES.index(pair)]
    expected = markers(en)
    if pair[0].startswith("06"):
        expected["B7"] = '{% total_revenue.EMPTY("暂无数据") %}'
    if pair[0].startswith("04"):
        # The English ranked totals stand in a block of their own, beside the names they belong to.
        assert expected.pop("E4") == '{% employee_salary_rank.COLUMN("name,total_comp") %}'
        expected["D4"] = '{% employee_salary_rank.COLUMN("total_comp") %}'
    assert markers(cn) == expected
    merged = [str(r) for r in en.merged_cells.ranges]
    assert [str(r) for r in cn.merged_cells.ranges] == \
        (["A1:D1"] if pair[0].startswith("04") else merged)
    assert cn["A1"].value.endswith("{% total_revenue %}") == pair[0].startswith("02")


GENERATOR = BIN.parent / "gen_demo_assets"


@pytest.mark.skipif(not GENERATOR.exists(), reason="gen_demo_assets is not built beside the server")
def test_the_generator_writes_the_committed_english_set(tmp_path):
    r = subprocess.run([str(GENERATOR), str(tmp_path), "en"], capture_output=True, text=True,
                       timeout=120)
    assert r.returncode == 0, r.stderr
    written = {p.relative_to(tmp_path).as_posix(): p.read_bytes()
               for p in tmp_path.rglob("*") if p.is_file()}
    committed = {p.relative_to(ASSETS).as_posix(): p.read_bytes()
                 for p in (ASSETS / "en").rglob("*") if p.is_file()}
    # When the xlsx layer changes on purpose, regenerate: gen_demo_assets assets/demo en
    assert written == committed


def test_chinese_assets_match_their_frozen_checksums():
    lines = (ASSETS / "cn.sha256").read_text(encoding="utf-8").split("\n")
    sums = dict(reversed(line.split(None, 1)) for line in lines if line)
    files = {p.relative_to(ASSETS).as_posix() for p in (ASSETS / "cn").rglob("*") if p.is_file()}
    assert set(sums) == files and len(files) == 7
    for name, digest in sums.items():
        assert hashlib.sha256((ASSETS / name).read_bytes()).hexdigest() == digest, name


@pytest.mark.parametrize("path", [EN_DB, CN_DB], ids=["en", "cn"])
def test_demo_databases_hold_the_tables_and_telling_rows(path):
    assert path.stat().st_size == 24576
    assert query(path, "PRAGMA page_size") == [(4096,)]
    assert query(path, "PRAGMA encoding") == [("UTF-8",)]
    assert query(path, "PRAGMA user_version") == [(0,)]
    assert path.read_bytes()[18:20] == b"\x01\x01"  # rollback journal, not WAL
    assert query(path, "SELECT name FROM sqlite_master WHERE type='index'") == []
    columns = {t: [(c[1], c[2]) for c in query(path, f"PRAGMA table_info({t})")]
               for t in ("sales", "employees", "monthly_kpi", "regional_summary",
                         "product_ranking")}
    assert [n for n, _ in columns["sales"]] == [
        "id", "year", "quarter", "month", "region", "product_category", "product_name",
        "units_sold", "revenue", "cost", "profit"]
    assert columns["regional_summary"] == [("id", "INTEGER"), ("year", "INTEGER"),
                                           ("region", "TEXT"), ("revenue", "REAL"),
                                           ("profit", "REAL"), ("growth_rate", "REAL"),
                                           ("market_share", "REAL")]
    counts = {t: query(path, f"SELECT COUNT(*), MIN(id), MAX(id) FROM {t}")[0] for t in columns}
    assert counts == {"sales": (35, 1, 35), "employees": (15, 1, 15), "monthly_kpi": (18, 1, 18),
                      "regional_summary": (8, 1, 8), "product_ranking": (12, 1, 12)}
    assert query(path, "SELECT year, COUNT(*), COUNT(DISTINCT month) FROM sales GROUP BY year") \
        == [(2024, 19, 12), (2025, 16, 12)]
    assert query(path, "SELECT COUNT(*) FROM sales WHERE profit <> revenue - cost OR quarter <> "
                       "'Q' || ((month + 2) / 3)") == [(0,)]
    assert query(path, "SELECT COUNT(*) FROM monthly_kpi WHERE abs(total_cost - total_revenue * "
                       "0.6) > 1e-6 OR abs(total_profit - total_revenue * 0.4) > 1e-6 OR churn_rate"
                       " NOT BETWEEN 0.009 AND 0.022 OR satisfaction_score NOT BETWEEN 4.4 AND 5.0"
                       ) == [(0,)]
    numbers = query(path, "SELECT year, revenue, profit, growth_rate, market_share "
                          "FROM regional_summary ORDER BY id")
    assert numbers == [(2024, 831000, 255600, 0.12, 0.28), (2024, 595500, 215700, 0.08, 0.2),
                       (2024, 582500, 206000, 0.15, 0.19), (2024, 0, 0, 0, 0),
                       (2025, 778650, 272960, 0.1, 0.26), (2025, 313050, 134220, 0.06, 0.18),
                       (2025, 390900, 110960, 0.18, 0.22), (2025, 515750, 179750, 0.22, 0.15)]
    assert query(path, "SELECT MIN(salary), MAX(salary), MIN(bonus), MAX(bonus), MIN(hire_year), "
                       "MAX(hire_year) FROM employees")[0] >= (45000, 0, 0, 0, 2017, 0)
    assert query(path, "SELECT COUNT(*) FROM employees WHERE salary NOT BETWEEN 45000 AND 110000 "
                       "OR bonus NOT BETWEEN 0 AND 15000 OR hire_year NOT BETWEEN 2017 AND 2025 "
                       "OR performance_rating NOT IN ('A','B','C')") == [(0,)]


def test_chinese_database_translates_the_english_texts_only():
    words = {"regions": "SELECT DISTINCT region FROM regional_summary ORDER BY id",
             "departments": "SELECT department, COUNT(*) FROM employees GROUP BY 1 ORDER BY 2 DESC, "
                            "MIN(id)",
             "positions": "SELECT DISTINCT position FROM employees ORDER BY 1",
             "products": "SELECT DISTINCT product_category, product_name FROM sales ORDER BY 2"}
    en = {k: query(EN_DB, sql) for k, sql in words.items()}
    cn = {k: query(CN_DB, sql) for k, sql in words.items()}
    assert [r[0] for r in en["regions"]] == ["North", "South", "East", "West"]
    assert [r[0] for r in cn["regions"]] == ["华北", "华南", "华东", "西北"]
    assert en["departments"] == [("Sales", 4), ("Engineering", 4), ("Marketing", 3),
                                 ("Finance", 2), ("HR", 2)]
    assert cn["departments"] == [("销售部", 4), ("工程部", 4), ("市场部", 3), ("财务部", 2),
                                 ("人事部", 2)]
    assert {r[0] for r in en["positions"]} == {"Manager", "Lead", "Senior", "Junior"}
    assert {r[0] for r in cn["positions"]} == {"经理", "主管", "高级专员", "初级专员"}
    assert sorted(en["products"]) == sorted(
        [("Electronics", p) for p in ("Laptop", "Phone", "Tablet")] +
        [("Furniture", p) for p in ("Desk", "Chair", "Sofa")])
    assert {r for r in cn["products"]} == {("电子产品", "笔记本电脑"), ("电子产品", "手机"),
                                           ("电子产品", "平板电脑"), ("家具", "办公桌"),
                                           ("家具", "办公椅"), ("家具", "沙发")}
    # The sales and the figures derived from them are the English set's own since its totals were
    # made to agree with its tables; the frozen Chinese set keeps the numbers it shipped with.
    shapes = ("SELECT year, month FROM sales ORDER BY id",
              "SELECT hire_year, salary, bonus, performance_rating FROM employees ORDER BY id",
              "SELECT year, month, new_customers, churn_rate, satisfaction_score FROM monthly_kpi "
              "ORDER BY id",
              "SELECT year, rank FROM product_ranking ORDER BY id",
              "SELECT year, revenue, profit, growth_rate, market_share FROM regional_summary")
    for sql in shapes:
        assert query(EN_DB, sql) == query(CN_DB, sql)
    assert all(len(name) == 2 for (name,) in query(CN_DB, "SELECT name FROM employees"))
    assert query(EN_DB, "SELECT product_name FROM product_ranking WHERE rank <= 3 ORDER BY year, "
                        "rank") == [(p,) for p in ("Laptop", "Phone", "Desk") * 2]
    assert query(EN_DB, "SELECT COUNT(*) FROM sales WHERE year=2024 AND region='West'") == [(0,)]


# ---- seeding ----------------------------------------------------------------------------------

def config(data_dir, sql, args=()):
    connection = sqlite3.connect(Path(data_dir) / "tabulon.db", isolation_level=None)
    try:
        return connection.execute(sql, args).fetchall()
    finally:
        connection.close()


def restart(data_dir):
    """Starts the server on the data directory and stops it again, for what start-up does."""
    s = start_server(data_dir)
    s.stop()
    return s


def refuse_workbook_06(data_dir, event):
    """A trigger that makes every INSERT or UPDATE of workbook 06's template row fail."""
    config(data_dir, f"CREATE TRIGGER refuse_demo BEFORE {event} ON report_templates "
                     "WHEN NEW.file_name = '06_All_Features_Demo.xlsx' "
                     "BEGIN SELECT RAISE(ABORT, 'refused by the test'); END")


def demo_state(data_dir):
    """Everything seeding writes, in a form two states can be compared by."""
    files = {}
    for folder in ("uploads/templates", "uploads/data/demo"):
        for p in sorted((Path(data_dir) / folder).glob("*")):
            files[p.name] = hashlib.sha256(p.read_bytes()).hexdigest()
    return {
        "sources": config(data_dir, "SELECT id, name, db_type, file_path, description, owner_id "
                                    "FROM datasource_configs ORDER BY id"),
        "datasets": config(data_dir, "SELECT id, datasource_id, name, query_sql, return_type, "
                                     "params_json, description, owner_id FROM datasets ORDER BY id"),
        "params": config(data_dir, "SELECT dataset_id, param_key, param_type, display_name, "
                                   "default_value, options, required, placeholder, sort_order "
                                   "FROM dataset_params ORDER BY id"),
        "groups": config(data_dir, "SELECT id, name, sort_order FROM report_groups ORDER BY id"),
        "templates": config(data_dir, "SELECT id, name, file_name, file_path, description, "
                                      "group_id, dataset_ids, markers_json, owner_id "
                                      "FROM report_templates ORDER BY id"),
        "seeded": config(data_dir, "SELECT value FROM settings WHERE key='demo_seeded'"),
        "files": files,
    }


def assert_markers_of(file_name, stored):
    """The markers stored for a demo workbook: every marker cell of its layout, as scanned."""
    _, _, _, _, cells = LAYOUTS[file_name]
    expected = {ref: text for ref, (_, text) in cells.items() if "{%" in text and "%}" in text
                and not text.startswith("2. ")}
    assert {m["cell_ref"] for m in stored} == set(expected), file_name
    for marker in stored:
        value, body = re.search(r"\{%(=?)(.*?)%\}", expected[marker["cell_ref"]]).groups()
        if value:
            assert marker["value_ref_expr"] == body.strip()
        else:
            assert marker["dataset_name"] == re.split(r"[ .]", body.strip())[0]


def check_english_demo(data_dir):
    data_dir = Path(data_dir)
    state = demo_state(data_dir)
    db_path = str(data_dir / "uploads" / "data" / "demo" / "demo_data.db")
    assert [r[1:] for r in state["sources"]] == [
        ("Local SQLite Demo", "sqlite", db_path, "Built-in demo SQLite database", 1)]
    assert {d[1] for d in state["datasets"]} == {state["sources"][0][0]}
    assert [d[2:] for d in state["datasets"]] == [
        (name, sql, kind, "[]", en, 1) for name, kind, _, en, _, sql in DATASETS]
    by_id = {d[0]: d[2] for d in state["datasets"]}
    params = [(by_id[p[0]],) + p[1:] for p in state["params"]]
    assert params == [
        (name, "year", "number", "Year", "2024", "", 1, "e.g. 2024", 0) if param == "year" else
        (name, "department", "select", "Department", "Sales",
         "Sales,Marketing,Engineering,Finance,HR", 1, "", 1)
        for name, _, param, _, _, _ in DATASETS if param]
    assert len(params) == 15
    assert [g[1:] for g in state["groups"]] == [("Demo Reports", 99)]
    group = state["groups"][0][0]
    assert [t[1:7] + t[8:] for t in state["templates"]] == [
        (name, file_name, str(data_dir / "uploads" / "templates" / file_name), description, group,
         "[]", 1) for file_name, name, description, *_ in TEMPLATES]
    for template in state["templates"]:
        assert_markers_of(template[2], json.loads(template[7]))
    for file_name, *_ in TEMPLATES:
        assert (data_dir / "uploads" / "templates" / file_name).read_bytes() == \
            (ASSETS / "en" / "templates" / file_name).read_bytes()
    assert Path(db_path).read_bytes() == EN_DB.read_bytes()
    assert state["seeded"] == [("1",)]
    return state


def test_a_fresh_data_directory_is_seeded_once(tmp_path):
    s = restart(tmp_path)
    assert SEEDED_OUT in s.stdout_text()
    before = check_english_demo(tmp_path)
    s = restart(tmp_path)
    assert SEEDED_OUT not in s.stdout_text() and "demo" not in s.stderr_text().lower()
    assert demo_state(tmp_path) == before


def test_seed_demo_option_forces_seeding_without_duplicates(tmp_path):
    r = run_binary(["--seed-demo"], tmp_path)
    assert (r.returncode, r.stdout, r.stderr) == (
        0, "Demo data injected (data sources / datasets / demo templates)\n", "")
    before = check_english_demo(tmp_path)
    assert config(tmp_path, "SELECT COUNT(*) FROM roles") == [(0,)]  # no roles on this road
    # A dataset the user deleted comes back, with its parameter, only when forced.
    config(tmp_path, "DELETE FROM datasets WHERE name='filtered_employee'")
    s = restart(tmp_path)
    assert config(tmp_path, "SELECT COUNT(*) FROM datasets") == [(16,)]
    r = run_binary(["--seed-demo"], tmp_path)
    assert r.returncode == 0, r.stderr
    after = demo_state(tmp_path)
    assert [d[2:] for d in after["datasets"]] == [d[2:] for d in before["datasets"]]
    assert after["params"][-1][1:] == before["params"][-1][1:]
    assert {k: v for k, v in after.items() if k not in ("datasets", "params")} == \
        {k: v for k, v in before.items() if k not in ("datasets", "params")}


def test_seeding_keeps_what_the_user_changed(tmp_path):
    """An edited workbook, a template row already using a demo file name and a changed demo
    database all stay; a missing demo_seeded setting is set again without duplicates."""
    s = restart(tmp_path)
    templates = tmp_path / "uploads" / "templates"
    (templates / "03_Product_Ranking.xlsx").write_bytes(b"edited by the user")
    (tmp_path / "uploads" / "data" / "demo" / "demo_data.db").write_bytes(b"changed")
    config(tmp_path, "DELETE FROM report_templates WHERE file_name='04_Employee_Report.xlsx'")
    config(tmp_path, "UPDATE report_templates SET group_id=0, name='mine' "
                     "WHERE file_name='05_KPI_Dashboard.xlsx'")
    config(tmp_path, "DELETE FROM settings WHERE key='demo_seeded'")
    before = demo_state(tmp_path)
    s = restart(tmp_path)
    assert SEEDED_OUT in s.stdout_text()
    after = demo_state(tmp_path)
    assert (templates / "03_Product_Ranking.xlsx").read_bytes() == b"edited by the user"
    assert (tmp_path / "uploads" / "data" / "demo" / "demo_data.db").read_bytes() == b"changed"
    assert after["seeded"] == [("1",)]
    assert [t[1:3] for t in after["templates"]] == [t[1:3] for t in before["templates"]] + [
        ("04 Employee Report", "04_Employee_Report.xlsx")]
    assert {k: after[k] for k in ("sources", "datasets", "params", "groups")} == \
        {k: before[k] for k in ("sources", "datasets", "params", "groups")}


def test_a_seeding_that_fails_part_way_leaves_nothing_and_completes_next_time(tmp_path):
    s = restart(tmp_path)
    for table in ("report_templates", "report_groups", "dataset_params", "datasets",
                  "datasource_configs", "settings"):
        config(tmp_path, f"DELETE FROM {table}")
    refuse_workbook_06(tmp_path, "INSERT")
    s = restart(tmp_path)
    assert "Failed to inject demo data: refused by the test" in s.stderr_text()
    assert SEEDED_OUT not in s.stdout_text()
    for table in ("report_templates", "report_groups", "dataset_params", "datasets",
                  "datasource_configs", "settings"):
        assert config(tmp_path, f"SELECT COUNT(*) FROM {table}") == [(0,)], table
    config(tmp_path, "DROP TRIGGER refuse_demo")
    s = restart(tmp_path)
    assert SEEDED_OUT in s.stdout_text()
    check_english_demo(tmp_path)


# ---- the switch from a Chinese installation --------------------------------------------------

CN_TEXTS = {"source": ("本地SQLite演示库", "内置演示SQLite数据库"), "group": "演示报表",
            "year": ("年份", "例如 2024"), "department": ("部门", "销售部", "销售部,市场部,工程部,财务部,人事部")}


def make_chinese_installation(data_dir):
    """A data directory as the Chinese edition seeds it: its files and rows, demo_seeded set."""
    s = restart(data_dir)
    for table in ("report_templates", "report_groups", "dataset_params", "datasets",
                  "datasource_configs"):
        config(data_dir, f"DELETE FROM {table}")
    templates = Path(data_dir) / "uploads" / "templates"
    for p in templates.glob("*"):
        p.unlink()
    db_path = Path(data_dir) / "uploads" / "data" / "demo" / "demo_data.db"
    shutil.copy(CN_DB, db_path)
    connection = sqlite3.connect(Path(data_dir) / "tabulon.db", isolation_level=None)
    c = connection.execute
    c("INSERT INTO datasource_configs (name, db_type, file_path, description, owner_id) "
      "VALUES (?,'sqlite',?,?,1)", (CN_TEXTS["source"][0], str(db_path), CN_TEXTS["source"][1]))
    source = c("SELECT last_insert_rowid()").fetchone()[0]
    for name, kind, param, _, cn, sql in DATASETS:
        sql, kind = CHINESE_DATASETS.get(name, (sql, kind))
        c("INSERT INTO datasets (datasource_id, name, query_sql, return_type, params_json, "
          "description, owner_id) VALUES (?,?,?,?,'[]',?,1)", (source, name, sql, kind, cn))
        dataset = c("SELECT last_insert_rowid()").fetchone()[0]
        if param == "year":
            c("INSERT INTO dataset_params (dataset_id, param_key, param_type, display_name, "
              "default_value, required, placeholder, sort_order) VALUES (?,'year','number',?,"
              "'2024',1,?,0)", (dataset, *CN_TEXTS["year"]))
        elif param == "department":
            c("INSERT INTO dataset_params (dataset_id, param_key, param_type, display_name, "
              "default_value, options, required, placeholder, sort_order) VALUES "
              "(?,'department','select',?,?,?,1,'',1)", (dataset, *CN_TEXTS["department"]))
    c("INSERT INTO report_groups (name, sort_order) VALUES (?, 99)", (CN_TEXTS["group"],))
    group = c("SELECT last_insert_rowid()").fetchone()[0]
    for *_, file_name, name, description in TEMPLATES:
        shutil.copy(ASSETS / "cn" / "templates" / file_name, templates / file_name)
        c("INSERT INTO report_templates (name, file_name, file_path, description, group_id, "
          "dataset_ids, markers_json, owner_id) VALUES (?,?,?,?,?,'[]','[]',1)",
          (name, file_name, str(templates / file_name), description, group))
    connection.close()
    return source, group


def test_a_chinese_installation_is_switched_to_english_keeping_edited_sql(tmp_path):
    source, group = make_chinese_installation(tmp_path)
    config(tmp_path, "UPDATE datasets SET query_sql='SELECT name FROM employees' "
                     "WHERE name='employee_list'")
    s = restart(tmp_path)
    assert SWITCHED_OUT in s.stdout_text() and SEEDED_OUT not in s.stdout_text()
    state = demo_state(tmp_path)
    templates = tmp_path / "uploads" / "templates"
    db_path = tmp_path / "uploads" / "data" / "demo" / "demo_data.db"
    assert state["sources"] == [(source, "Local SQLite Demo", "sqlite", str(db_path),
                                 "Built-in demo SQLite database", 1)]
    assert [(d[2], d[3], d[4], d[6]) for d in state["datasets"]] == [
        (name, "SELECT name FROM employees" if name == "employee_list" else sql, kind, en)
        for name, kind, _, en, _, sql in DATASETS]
    assert {p[1:] for p in state["params"]} == {
        ("year", "number", "Year", "2024", "", 1, "e.g. 2024", 0),
        ("department", "select", "Department", "Sales", "Sales,Marketing,Engineering,Finance,HR",
         1, "", 1)}
    assert state["groups"] == [(group, "Demo Reports", 99)]
    assert [t[1:6] for t in state["templates"]] == [
        (name, file_name, str(templates / file_name), description, group)
        for file_name, name, description, *_ in TEMPLATES]
    for template in state["templates"]:
        assert_markers_of(template[2], json.loads(template[7]))
    assert sorted(p.name for p in templates.glob("*")) == sorted(t[0] for t in TEMPLATES)
    for file_name, *_ in TEMPLATES:
        assert (templates / file_name).read_bytes() == \
            (ASSETS / "en" / "templates" / file_name).read_bytes()
    assert db_path.read_bytes() == EN_DB.read_bytes()
    s = restart(tmp_path)
    assert SWITCHED_OUT not in s.stdout_text() and demo_state(tmp_path) == state


def test_the_switch_leaves_what_the_user_made_or_changed(tmp_path):
    source, group = make_chinese_installation(tmp_path)
    templates = tmp_path / "uploads" / "templates"
    db_path = tmp_path / "uploads" / "data" / "demo" / "demo_data.db"
    config(tmp_path, "INSERT INTO report_groups (name, sort_order) VALUES ('Demo Reports', 5)")
    new_group = config(tmp_path, "SELECT id FROM report_groups WHERE name='Demo Reports'")[0][0]
    # A template of the user's own in the old group keeps that group alive.
    config(tmp_path, "INSERT INTO report_templates (name, file_name, file_path, group_id) "
                     "VALUES ('mine', 'mine.xlsx', 'x', ?)", (group,))
    # A row already holds the English file name of workbook 03: that pair stays as it is.
    config(tmp_path, "INSERT INTO report_templates (name, file_name, file_path, group_id) "
                     "VALUES ('taken', '03_Product_Ranking.xlsx', 'y', 0)")
    (templates / "07_部门报表.xlsx").write_bytes(b"changed by the user")
    db_path.write_bytes(CN_DB.read_bytes() + b"\0")
    config(tmp_path, "UPDATE report_templates SET name='我的员工报表' WHERE file_name='04_员工报表.xlsx'")
    s = restart(tmp_path)
    assert SWITCHED_OUT in s.stdout_text()
    rows = dict((r[0], r[1:]) for r in config(
        tmp_path, "SELECT file_name, name, group_id FROM report_templates"))
    assert rows["03_产品排名报表.xlsx"] == ("03 产品排名报表", group)
    assert rows["03_Product_Ranking.xlsx"] == ("taken", 0)
    assert rows["04_Employee_Report.xlsx"] == ("我的员工报表", new_group)
    assert rows["07_Department_Report.xlsx"] == ("07 Department Report", new_group)
    assert rows["mine.xlsx"] == ("mine", group)
    assert config(tmp_path, "SELECT id, name FROM report_groups ORDER BY id") == [
        (group, "演示报表"), (new_group, "Demo Reports")]
    assert (templates / "03_产品排名报表.xlsx").exists()  # a row still names it
    assert not (templates / "02_区域业绩报表.xlsx").exists()
    assert (templates / "07_部门报表.xlsx").read_bytes() == b"changed by the user"
    assert db_path.read_bytes() == CN_DB.read_bytes() + b"\0"


def test_a_switch_that_fails_is_tried_again_at_the_next_start(tmp_path):
    make_chinese_installation(tmp_path)
    refuse_workbook_06(tmp_path, "UPDATE")
    s = restart(tmp_path)
    assert "Failed to switch demo data language: refused by the test" in s.stderr_text()
    assert config(tmp_path, "SELECT name FROM datasource_configs") == [(CN_TEXTS["source"][0],)]
    assert config(tmp_path, "SELECT name, file_name FROM report_templates ORDER BY id") == [
        (t[4], t[3]) for t in TEMPLATES]
    config(tmp_path, "DROP TRIGGER refuse_demo")
    s = restart(tmp_path)
    assert SWITCHED_OUT in s.stdout_text()
    assert config(tmp_path, "SELECT name FROM datasource_configs") == [("Local SQLite Demo",)]


# ---- the demo data source follows its data directory ----------------------------------------

def test_a_moved_data_directory_keeps_the_demo_source_working(tmp_path):
    old, new = tmp_path / "old", tmp_path / "new"
    s = restart(old)
    shutil.move(old, new)
    s = start_server(new)
    try:
        assert "Demo data source now points at this data directory" in s.stdout_text()
        assert config(new, "SELECT file_path FROM datasource_configs") == [
            (str(new / "uploads" / "data" / "demo" / "demo_data.db"),)]
        admin = account(s, sqlite3.connect(new / "tabulon.db", isolation_level=None), "admin")
        dataset = config(new, "SELECT id FROM datasets WHERE name='kpi_monthly'")[0][0]
        r = s.post(f"/api/datasets/{dataset}/preview", headers=admin["headers"],
                   json={"params": {"year": "2025"}})
        assert r.status_code == 200, r.text
        assert [row["month"] for row in r.json()["data"]["rows"]] == [1, 2, 3, 4, 5, 6]
    finally:
        s.stop()
    s = restart(new)
    assert "Demo data source" not in s.stdout_text()
    # A user's own path is no demo path and is never rewritten.
    config(new, "UPDATE datasource_configs SET file_path='/srv/mine/demo_data.db'")
    s = restart(new)
    assert config(new, "SELECT file_path FROM datasource_configs") == [("/srv/mine/demo_data.db",)]


# ---- every demo workbook runs ---------------------------------------------------------------

def demo_db(sql, args=()):
    return [list(r) for r in query(EN_DB, sql, args)]


def values(ws):
    return {(c.row, c.column): c.value for row in ws.iter_rows() for c in row if c.value is not None}


def find(ws, text):
    return next((r, c) for (r, c), v in values(ws).items() if v == text)


def block(ws, row, col, rows, cols):
    return [[ws.cell(row + i, col + j).value for j in range(cols)] for i in range(rows)]


def close(a, b):
    if isinstance(a, (int, float)) or isinstance(b, (int, float)):
        return abs(float(a) - float(b)) <= 1e-9 * max(1.0, abs(float(b)))
    return a == b


def same_table(got, expected):
    return len(got) == len(expected) and all(
        len(g) == len(e) and all(close(x, y) for x, y in zip(g, e)) for g, e in zip(got, expected))


@pytest.fixture(scope="module")
def admin(srv, db):
    return account(srv, db, "admin")


def run_demo(srv, db, admin, file_name, params):
    template = db.execute("SELECT id FROM report_templates WHERE file_name=?",
                          (file_name,)).fetchone()[0]
    return run_and_download(srv, admin["headers"], template, params)


def sheet(data):
    return openpyxl.load_workbook(io.BytesIO(data)).active


@pytest.fixture(scope="module")
def outputs(srv, db, admin):
    return {(t[0], year): run_demo(srv, db, admin, t[0], {"year": year, "department": "Sales"})
            for t in TEMPLATES for year in (2024, 2025)}


@pytest.mark.parametrize("year", [2024, 2025])
def test_regional_performance_lists_every_region_then_the_filtered_ones(outputs, year):
    ws = sheet(outputs[("02_Regional_Performance.xlsx", year)])
    total = demo_db("SELECT SUM(revenue) FROM sales WHERE year=?", (year,))[0][0]
    assert ws["A1"].value == f"Regional Performance Report - Total Revenue {total:.1f}"
    regions = demo_db("SELECT region, revenue, profit, growth_rate, market_share FROM "
                      "regional_summary WHERE year=? ORDER BY revenue DESC", (year,))
    assert [r[0] for r in regions] == (["North", "South", "East", "West"] if year == 2024 else
                                       ["North", "West", "East", "South"])
    assert same_table(block(ws, 4, 1, 4, 5), regions)
    row, _ = find(ws, "Filtered (revenue > 300000):")
    kept = [r for r in regions if r[1] > 300000]
    assert len(kept) == (3 if year == 2024 else 4)
    assert same_table(block(ws, row + 1, 1, len(kept) + 1, 5), kept + [[None] * 5])


def labelled(ws, label):
    """The value to the right of a label cell."""
    row, col = find(ws, label)
    return ws.cell(row, col + 1).value


def columns_under(ws, header_row, headers, rows):
    """Per header, the column of values below it, found by the header's text."""
    at = {ws.cell(header_row, c).value: c for c in range(1, ws.max_column + 1)}
    return {h: [ws.cell(header_row + 1 + i, at[h]).value for i in range(rows)] for h in headers}


def list_text(texts):
    """The enumeration LISTTEXT writes: a、b和c."""
    return "、".join(texts[:-1]) + "和" + texts[-1] if len(texts) > 2 else "、".join(texts)


def first_half_months(year):
    return demo_db("SELECT month, SUM(revenue) FROM sales WHERE year=? AND month <= 6 "
                   "GROUP BY month ORDER BY month", (year,))


def top_product(year):
    return demo_db("SELECT product_name, SUM(revenue) FROM sales WHERE year=? GROUP BY 1 "
                   "ORDER BY 2 DESC LIMIT 1", (year,))[0]


def product_names(year):
    return [r[0] for r in demo_db("SELECT DISTINCT product_name FROM sales WHERE year=? "
                                  "ORDER BY product_name", (year,))]


def assert_months_across(ws, row, col, year):
    """The first six months left to right in one row, their revenue in the row below."""
    months = first_half_months(year)
    assert [m for m, _ in months] == [1, 2, 3, 4, 5, 6]
    assert same_table(block(ws, row, col, 2, 7), [[m for m, _ in months] + [None],
                                                  [r for _, r in months] + [None]])
    assert ws.cell(row + 2, col).value is None


@pytest.mark.parametrize("year", [2024, 2025])
def test_product_ranking_and_the_monthly_pivot(outputs, year):
    ws = sheet(outputs[("03_Product_Ranking.xlsx", year)])
    assert [ws.cell(3, c).value for c in range(1, 6)] == ["Product", "Revenue", "Rank",
                                                          "Prev Rank", None]
    ranking = demo_db("SELECT product_name, total_revenue, rank, prev_rank FROM product_ranking "
                      "WHERE year=? ORDER BY rank", (year,))
    assert same_table(block(ws, 4, 1, 6, 4), ranking)
    row, col = find(ws, "Monthly Revenue Pivot (Horizontal Expand):")
    assert_months_across(ws, row + 1, col, year)


EMPLOYEES = ("SELECT name, department, position, salary, salary + bonus FROM employees "
             "ORDER BY department, name")


@pytest.mark.parametrize("year", [2024, 2025])
def test_employee_report_shows_each_person_under_the_right_headers(srv, outputs, year):
    ws = sheet(outputs[("04_Employee_Report.xlsx", year)])
    employees = demo_db(EMPLOYEES)
    assert len(employees) == 15
    got = columns_under(ws, 3, ("Name", "Position", "Salary"), 15)
    assert got["Name"] == [e[0] for e in employees]
    assert got["Position"] == [e[2] for e in employees]
    assert same_table([[v] for v in got["Salary"]], [[e[3]] for e in employees])
    # The ranked totals: each beside its own person's name, as the server's demo database has it,
    # and none beside the list by department.
    served = srv.data_dir / "uploads" / "data" / "demo" / "demo_data.db"
    own_total = dict(query(served, "SELECT name, salary + bonus FROM employees"))
    assert len(own_total) == 15
    ranked = columns_under(ws, 3, ("Name (by rank)", "Total Compensation"), 15)
    pairs = list(zip(ranked["Name (by rank)"], ranked["Total Compensation"]))
    assert sorted(name for name, _ in pairs) == sorted(own_total)
    assert all(close(total, own_total[name]) for name, total in pairs), pairs
    assert [t for _, t in pairs] == sorted((t for _, t in pairs), reverse=True)
    assert [ws.cell(row, 4).value for row in range(3, 19)] == [None] * 16
    assert ws.cell(19, 5).value is None
    (top_name, top_total), = demo_db("SELECT name, salary + bonus FROM employees "
                                     "ORDER BY 2 DESC LIMIT 1")
    assert labelled(ws, "Top Earner:") == top_name
    assert close(labelled(ws, "Highest Compensation:"), top_total)
    name, revenue = top_product(year)
    row, _ = find(ws, "Top Product (dash):")
    assert same_table(block(ws, row, 2, 1, 2), [[name, revenue]])
    assert labelled(ws, "Top Product Name:") == name
    row, _ = find(ws, "No")
    numbered = columns_under(ws, row, ("No", "Name", "Department", "Position", "Salary"), 16)
    assert numbered["No"] == list(range(1, 16)) + [None]
    assert numbered["Name"] == [e[0] for e in employees] + [None]
    assert numbered["Department"] == [e[1] for e in employees] + [None]
    assert numbered["Position"] == [e[2] for e in employees] + [None]
    assert same_table([[v] for v in numbered["Salary"][:15]], [[e[3]] for e in employees])
    # No column of the numbered list stands without a caption.
    filled = {c for r in range(row + 1, row + 16) for c in range(1, ws.max_column + 1)
              if ws.cell(r, c).value is not None}
    captioned = {c for c in range(1, ws.max_column + 1) if ws.cell(row, c).value}
    assert filled and filled <= captioned, (sorted(filled), sorted(captioned))


@pytest.mark.parametrize("year", [2024, 2025])
def test_kpi_dashboard_sums_and_scales(outputs, year):
    ws = sheet(outputs[("05_KPI_Dashboard.xlsx", year)])
    kpis = demo_db("SELECT month, total_revenue, total_profit, new_customers, churn_rate, "
                   "satisfaction_score FROM monthly_kpi WHERE year=? ORDER BY month", (year,))
    assert len(kpis) == (12 if year == 2024 else 6)
    assert same_table(block(ws, 4, 1, len(kpis), 6), kpis)
    revenue, profit, count, margin = demo_db(
        "SELECT SUM(revenue), SUM(profit), COUNT(*), AVG(profit * 1.0 / revenue) FROM sales "
        "WHERE year=?", (year,))[0]
    expected = {"Total Revenue:": revenue, "Total Profit:": profit, "Transaction Count:": count,
                "Avg Margin (rounded):": round(margin, 2), "Revenue (thousands):": revenue / 1000,
                "Average monthly profit:": profit / 12}
    cells = {label: labelled(ws, label) for label in expected}
    # Computed numbers are numbers in the file, not their texts.
    assert all(isinstance(v, (int, float)) for v in cells.values()), cells
    assert all(close(cells[k], v) for k, v in expected.items()), cells
    assert labelled(ws, "Products sold:") == list_text(product_names(year))


@pytest.mark.parametrize("year", [2024, 2025])
def test_all_features_demo_fills_every_section(outputs, year):
    ws = sheet(outputs[("06_All_Features_Demo.xlsx", year)])
    revenue, margin = demo_db("SELECT SUM(revenue), AVG(profit * 1.0 / revenue) FROM sales "
                              "WHERE year=?", (year,))[0]
    singles = {"Total Revenue": revenue, "Empty value (dash)": revenue,
               "Empty value (zero)": revenue, "Empty value (custom)": revenue,
               "TRIMROUND (2 decimals)": round(margin, 2), "MULTI (thousands)": revenue / 1000,
               "DIV (per month)": revenue / 12}
    cells = {label: labelled(ws, label) for label in singles}
    assert all(isinstance(v, (int, float)) for v in cells.values()), cells
    assert all(close(cells[k], v) for k, v in singles.items()), cells
    name, top_revenue = top_product(year)
    assert labelled(ws, "Top Product Name") == name
    assert close(labelled(ws, "Top Product Revenue"), top_revenue)
    row, _ = find(ws, "Quarter")
    quarters = demo_db("SELECT quarter, SUM(revenue), SUM(profit), "
                       "round(SUM(profit)/SUM(revenue)*100,2) FROM sales WHERE year=? "
                       "GROUP BY quarter ORDER BY quarter", (year,))
    assert [ws.cell(row, c).value for c in range(1, 5)] == ["Quarter", "Revenue", "Profit",
                                                            "Margin (%)"]
    assert same_table(block(ws, row + 1, 1, len(quarters), 4), quarters)
    row, _ = find(ws, "4. Vertical Expand (v)")
    assert [ws.cell(row + 1, c).value for c in range(1, 6)] == [
        "Region", "Revenue", "Profit", "Growth Rate", "Market Share"]
    assert same_table(block(ws, row + 2, 1, 4, 5), demo_db(
        "SELECT region, revenue, profit, growth_rate, market_share FROM regional_summary "
        "WHERE year=? ORDER BY revenue DESC", (year,)))
    row, _ = find(ws, "5. FILTER + Vertical Expand")
    assert same_table(block(ws, row + 2, 1, 4, 4), demo_db(
        "SELECT product_name, total_revenue, rank, prev_rank FROM product_ranking "
        "WHERE year=? AND rank <= 3 ORDER BY rank", (year,)) + [[None] * 4])
    row, _ = find(ws, "6. COLUMN Projection")
    employees = demo_db(EMPLOYEES)
    got = columns_under(ws, row + 1, ("Name", "Position", "Salary"), 16)
    assert got["Name"] == [e[0] for e in employees] + [None]
    assert got["Position"] == [e[2] for e in employees] + [None]
    assert same_table([[v] for v in got["Salary"]], [[e[3]] for e in employees] + [[None]])
    row, col = find(ws, "7. Horizontal Expand (h)")
    assert_months_across(ws, row + 1, col, year)
    # The next section stays where it was, below the monthly rows.
    assert find(ws, "8. ListText") == (row + 3, 1)
    assert labelled(ws, "Products:") == list_text(product_names(year))


def sum_below(ws, header, rows, right=0):
    """The sum of `rows` numbers below the cell reading `header`, `right` columns over."""
    row, col = find(ws, header)
    cells = [ws.cell(row + 1 + i, col + right).value for i in range(rows)]
    assert all(isinstance(v, (int, float)) for v in cells), (header, cells)
    return sum(cells)


def title_total(ws):
    title = ws["A1"].value
    prefix = "Regional Performance Report - Total Revenue "
    assert title.startswith(prefix), title
    return float(title[len(prefix):])


# A total a demo report prints, and what the table beside it adds up to, read from the same
# output. The monthly figures cover the whole of 2024 only, so the dashboard is checked there.
TOTALS_BESIDE_TABLES = [
    ("02_Regional_Performance.xlsx", (2024, 2025), [
        ("title", title_total, lambda ws: sum_below(ws, "Revenue", 4))]),
    ("05_KPI_Dashboard.xlsx", (2024,), [
        ("revenue", lambda ws: labelled(ws, "Total Revenue:"),
         lambda ws: sum_below(ws, "Revenue", 12)),
        ("profit", lambda ws: labelled(ws, "Total Profit:"),
         lambda ws: sum_below(ws, "Profit", 12)),
        ("thousands", lambda ws: labelled(ws, "Revenue (thousands):"),
         lambda ws: sum_below(ws, "Revenue", 12) / 1000),
        ("monthly profit", lambda ws: labelled(ws, "Average monthly profit:"),
         lambda ws: sum_below(ws, "Profit", 12) / 12)]),
    ("06_All_Features_Demo.xlsx", (2024, 2025), [
        ("by quarter", lambda ws: labelled(ws, "Total Revenue"),
         lambda ws: sum_below(ws, "Quarter", 4, right=1)),
        ("by region", lambda ws: labelled(ws, "Total Revenue"),
         lambda ws: sum_below(ws, "Region", 4, right=1))]),
]


@pytest.mark.parametrize("file_name, years, checks", TOTALS_BESIDE_TABLES,
                         ids=[t[0] for t in TOTALS_BESIDE_TABLES])
def test_each_total_agrees_with_the_table_beside_it(outputs, file_name, years, checks):
    for year in years:
        ws = sheet(outputs[(file_name, year)])
        for what, printed, added in checks:
            assert close(printed(ws), added(ws)), (year, what, printed(ws), added(ws))


def test_department_report_lists_the_chosen_department(srv, db, admin, outputs):
    ws = sheet(outputs[("07_Department_Report.xlsx", 2024)])
    assert [ws.cell(3, c).value for c in range(1, 5)] == ["Name", "Department", "Position",
                                                          "Salary"]
    sales = demo_db("SELECT name, department, position, salary FROM employees "
                    "WHERE department='Sales' ORDER BY name")
    assert len(sales) == 4
    assert same_table(block(ws, 4, 1, 5, 4), sales + [[None] * 4])
    ws = sheet(run_demo(srv, db, admin, "07_Department_Report.xlsx", {"department": "HR"}))
    assert [ws.cell(r, 2).value for r in (4, 5, 6)] == ["HR", "HR", None]


@pytest.mark.parametrize("file_name, dataset, key, injected, unmatched", [
    ("05_KPI_Dashboard.xlsx", "kpi_monthly", "year", "2024 OR 1=1", "1999"),
    ("07_Department_Report.xlsx", "filtered_employee", "department", "x' OR '1'='1", "nobody"),
])
def test_demo_parameters_cannot_widen_a_query(srv, db, admin, file_name, dataset, key, injected,
                                              unmatched):
    dataset_id = db.execute("SELECT id FROM datasets WHERE name=?", (dataset,)).fetchone()[0]
    r = srv.post(f"/api/datasets/{dataset_id}/preview", headers=admin["headers"],
                 json={"params": {key: injected}})
    assert r.status_code == 200, r.text
    assert r.json()["data"]["rows"] == []
    # The report holds what a value that matches nothing gives: no row came in.
    filled = values(sheet(run_demo(srv, db, admin, file_name, {key: injected})))
    assert filled == values(sheet(run_demo(srv, db, admin, file_name, {key: unmatched})))
    assert not any(v in ("Sales", "Alice Morgan", 2024) for v in filled.values())


def csv_of(xlsx, folder, profile):
    source = folder / "output.xlsx"
    source.write_bytes(xlsx)
    r = subprocess.run(["soffice", f"-env:UserInstallation=file://{profile}", "--headless",
                        "--convert-to", "csv:Text - txt - csv (StarCalc):44,34,76,1",
                        "--outdir", str(folder), str(source)],
                       capture_output=True, text=True, timeout=180)
    assert r.returncode == 0, r.stderr
    return list(csv.reader(io.StringIO((folder / "output.csv").read_text(encoding="utf-8"))))


@pytest.mark.skipif(shutil.which("soffice") is None,
                    reason="LibreOffice (soffice) is not installed; scripts/setup installs "
                           "libreoffice-calc-nogui")
@pytest.mark.parametrize("file_name", [t[0] for t in TEMPLATES])
def test_libreoffice_reads_the_values_openpyxl_reads(outputs, file_name, tmp_path):
    data = outputs[(file_name, 2024)]
    ws = sheet(data)
    rows = csv_of(data, tmp_path, tmp_path / "profile")
    cells = values(ws)
    assert len(rows) == ws.max_row
    for (r, c), v in cells.items():
        text = rows[r - 1][c - 1] if c <= len(rows[r - 1]) else ""
        if isinstance(v, (int, float)):
            assert close(float(text), v), (r, c, text, v)
        else:
            assert text == str(v), (r, c)
    filled = {(r + 1, c + 1) for r, row in enumerate(rows) for c, t in enumerate(row) if t}
    assert filled == set(cells)


@pytest.mark.parametrize("dataset, params, rows", [
    ("yoy_revenue", {"year": "2024"}, [{"yoy_change": None, "yoy_rate": None}]),
    ("sales_by_region", {"year": "2024"}, 3),
    ("regional_performance", {"year": "2024"}, 4),
    ("kpi_monthly", {"year": "2025"}, 6),
    ("total_revenue", {"year": "2024"}, [{"total_revenue": 2009000.0}]),
    ("product_names", {"year": "2025"}, 6),
    ("filtered_employee", {"department": "Sales"}, 4),  # the default department
])
def test_demo_datasets_answer_what_their_data_holds(srv, db, admin, dataset, params, rows):
    dataset_id = db.execute("SELECT id FROM datasets WHERE name=?", (dataset,)).fetchone()[0]
    r = srv.post(f"/api/datasets/{dataset_id}/preview", headers=admin["headers"],
                 json={"params": params})
    assert r.status_code == 200, r.text
    got = r.json()["data"]["rows"]
    assert (len(got) if isinstance(rows, int) else got) == rows
