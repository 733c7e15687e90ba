"""Shared setup of the report and template tests: accounts with roles, templates made on the
spot, and a SQLite data source with its datasets created through the API."""
import io
import sqlite3

import docx
import openpyxl


def bearer(token):
    return {"Authorization": f"Bearer {token}"}


def info(r):
    """An answer's status and JSON body, as the tests compare them."""
    return r.status_code, r.json()


def account(srv, db, username, role=None):
    """Registers and signs in; later accounts are activated and given `role` here."""
    r = srv.post("/api/auth/register", json={"username": username, "password": "pw-" + username})
    assert r.status_code == 200, r.text
    if role is not None:
        role_id = db.execute("SELECT id FROM roles WHERE name=?", (role,)).fetchone()[0]
        db.execute("UPDATE users SET is_active=1, role_id=? WHERE username=?", (role_id, username))
    r = srv.post("/api/auth/login", json={"username": username, "password": "pw-" + username})
    assert r.status_code == 200, r.text
    user_id = db.execute("SELECT id FROM users WHERE username=?", (username,)).fetchone()[0]
    return {"id": user_id, "headers": bearer(r.json()["token"])}


def four_accounts(srv, db):
    """The first account (the superuser), two operators and a viewer."""
    return {
        "admin": account(srv, db, "admin"),
        "olga": account(srv, db, "olga", "operator"),
        "otto": account(srv, db, "otto", "operator"),
        "vic": account(srv, db, "vic", "viewer"),
    }


SALES = [("north", 2024, 10.0), ("south", 2024, 20.5), ("east", 2024, 30.0), ("west", 2023, 7.0)]


def make_sales_db(path, rows=SALES):
    connection = sqlite3.connect(path)
    connection.execute("CREATE TABLE sales (region TEXT, yr INTEGER, amount REAL)")
    connection.executemany("INSERT INTO sales VALUES (?,?,?)", rows)
    connection.commit()
    connection.close()


def xlsx_bytes():
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "Report"
    ws["A1"] = "Sales {%=year%}"
    ws["A2"], ws["B2"] = "Region", "Amount"
    ws["A3"] = "{% sales vfill %}"
    ws["A4"] = "Total"
    ws["B4"] = "=SUM(B3:B3)"
    out = io.BytesIO()
    wb.save(out)
    return out.getvalue()


def vfill_workbook(dataset):
    """A workbook whose first cell fills the rows of `dataset`."""
    wb = openpyxl.Workbook()
    wb.active["A1"] = "{% " + dataset + " vfill %}"
    out = io.BytesIO()
    wb.save(out)
    return out.getvalue()


def docx_bytes():
    document = docx.Document()
    document.add_paragraph("Top region: {% top %}")
    document.add_paragraph("Year {%=year%}")
    out = io.BytesIO()
    document.save(out)
    return out.getvalue()


CSV_TEXT = "region,year\n{% top %},{%=year%}\n"


def upload(srv, headers, name, file_name, data, timeout=30, **fields):
    return srv.post("/api/templates/upload", headers=headers, timeout=timeout,
                    files={"file": (file_name, data)}, data={"name": name, **fields})


def create_source(srv, headers, name, sqlite_path, queries):
    """A data source over `sqlite_path` and a dataset of each name in `queries` (name to SQL)."""
    r = srv.post("/api/datasources", headers=headers,
                 json={"name": name, "db_type": "sqlite", "file_path": str(sqlite_path)})
    assert r.status_code == 200, r.text
    source_id = r.json()["data"]["id"]
    for dataset, sql in queries.items():
        r = srv.post("/api/datasets", headers=headers,
                     json={"datasource_id": source_id, "name": dataset, "query_sql": sql})
        assert r.status_code == 200, r.text
    return source_id


def create_sales_source(srv, headers, sqlite_path):
    """A data source over `sqlite_path` and the datasets "sales" (rows of a year) and "top"."""
    return create_source(srv, headers, "sales db", sqlite_path, {
        "sales": "SELECT region, amount FROM sales WHERE yr = |year:year| ORDER BY amount",
        "top": "SELECT region FROM sales ORDER BY amount DESC LIMIT 1",
    })


def run_and_download(srv, headers, template_id, params):
    """A synchronous run that succeeds, and the bytes of its output."""
    r = srv.post("/api/reports/run", headers=headers,
                 json={"template_id": template_id, "param_values": params})
    assert r.status_code == 200, r.text
    out = srv.get(r.json()["data"]["download_url"], headers=headers)
    assert out.status_code == 200
    return out.content


def sales_operator(srv, db, sales_db, username):
    """An operator's headers, with the sales data source over a new database at `sales_db`."""
    user = account(srv, db, username, "operator")
    make_sales_db(sales_db)
    create_sales_source(srv, user["headers"], sales_db)
    return user["headers"]


def assert_refused_on_upload(srv, headers, file_name, data, detail):
    """The upload answers 400 with `detail` and leaves no template behind."""
    r = upload(srv, headers, file_name, file_name, data)
    assert (r.status_code, r.json()) == (400, {"detail": detail})
    listed = srv.get("/api/templates", headers=headers).json()["data"]
    assert file_name not in [t["name"] for t in listed]
