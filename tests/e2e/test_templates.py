"""Template records over HTTP: upload, list, read, update, replacement, rescan, parameters,
download and deletion, with the owner and permission rules."""
import io
import json
from pathlib import Path

import openpyxl
import pytest

from report_setup import (CSV_TEXT, account, create_sales_source, docx_bytes, make_sales_db,
                          upload, xlsx_bytes)

EXTENSION_TEXT = "Only .xlsx/.xls/.docx/.txt/.csv/.json/.xml/.html files are supported"
ROW_KEYS = ["id", "name", "file_name", "file_path", "description", "group_id", "dataset_ids",
            "markers_json", "created_at", "owner_id", "updated_at", "app_name", "app_icon"]


@pytest.fixture(scope="module")
def users(srv, db, tmp_path_factory):
    made = {
        "admin": account(srv, db, "admin"),
        "olga": account(srv, db, "olga", "operator"),
        "otto": account(srv, db, "otto", "operator"),
        "vic": account(srv, db, "vic", "viewer"),
    }
    sales_db = tmp_path_factory.mktemp("sales") / "sales.db"
    make_sales_db(sales_db)
    create_sales_source(srv, made["olga"]["headers"], sales_db)
    return made


def templates_folder(srv):
    return srv.data_dir / "uploads" / "templates"


def test_upload_stores_the_file_and_its_markers(srv, users):
    olga = users["olga"]
    workbook = xlsx_bytes()
    r = upload(srv, olga["headers"], "Sales", "Q1.XLSX", workbook, description="d",
               group_id="+7")
    assert r.status_code == 200, r.text
    row = r.json()["data"]
    assert list(row) == ROW_KEYS
    assert (row["name"], row["file_name"], row["description"], row["group_id"]) == \
        ("Sales", "Q1.XLSX", "d", 7)
    assert Path(row["file_path"]) == templates_folder(srv) / "Sales_Q1.xlsx"
    assert row["owner_id"] == olga["id"] and row["dataset_ids"] == "[]"
    markers = json.loads(row["markers_json"])
    assert [m["dataset_name"] for m in markers if m["dataset_name"]] == ["sales"]
    # The same name and file again is stored beside, never over, the first.
    again = upload(srv, olga["headers"], "Sales", "Q1.XLSX", b"not a workbook")
    assert again.status_code == 400
    assert Path(row["file_path"]).read_bytes() == workbook


@pytest.mark.parametrize("file_name,data,fields,status,detail", [
    (None, None, {"name": "x"}, 422, "Missing file"),
    ("", b"abc", {"name": "x"}, 422, "Missing file"),
    ("report.pdf", b"%PDF", {}, 400, EXTENSION_TEXT),
    ("noextension", b"abc", {"name": "x"}, 400, EXTENSION_TEXT),
    ("notes.txt", b"abc", {}, 422, "The name field is required"),
    ("notes.txt", b"abc", {"name": ""}, 422, "The name field is required"),
])
def test_upload_refusals(srv, users, file_name, data, fields, status, detail):
    files = {"file": (file_name, data)} if file_name is not None else {"other": (None, "v")}
    r = srv.post("/api/templates/upload", headers=users["olga"]["headers"], files=files,
                 data=fields)
    assert (r.status_code, r.json()) == (status, {"detail": detail})


def test_upload_needs_template_manage(srv, users):
    r = upload(srv, users["vic"]["headers"], "v", "v.csv", b"x")
    assert (r.status_code, r.json()) == (403, {"detail": "Insufficient permissions"})
    r = srv.post("/api/templates/upload", files={"file": ("v.csv", b"x")}, data={"name": "v"})
    assert r.status_code == 401


def test_names_with_path_characters_stay_in_the_templates_folder(srv, users):
    r = upload(srv, users["olga"]["headers"], "../a/b\\c:d", "..evil.csv", CSV_TEXT.encode())
    assert r.status_code == 200, r.text
    path = Path(r.json()["data"]["file_path"])
    assert path.parent == templates_folder(srv)
    assert ".." not in path.name and path.exists()


@pytest.mark.parametrize("sent, kept", [
    ("../../evil.csv", "evil.csv"),
    ("C:\\Users\\ann\\r.csv", "r.csv"),
    ("dir/sub/q.csv", "q.csv"),
])
def test_only_the_base_of_a_sent_file_name_is_kept(srv, users, sent, kept):
    olga = users["olga"]["headers"]
    r = upload(srv, olga, "Base", sent, CSV_TEXT.encode())
    assert r.status_code == 200, r.text
    row = r.json()["data"]
    assert row["file_name"] == kept
    assert Path(row["file_path"]).name.startswith("Base_" + kept.removesuffix(".csv"))
    r = srv.post(f"/api/templates/{row['id']}/replace", headers=olga,
                 files={"file": ("up/../" + sent, CSV_TEXT.encode())})
    assert r.status_code == 200, r.text
    assert r.json()["data"]["file_name"] == kept


def test_a_refused_file_leaves_nothing_behind(srv, users):
    olga = users["olga"]["headers"]
    before = sorted(templates_folder(srv).iterdir())
    assert upload(srv, olga, "Bad", "bad.xlsx", b"not a workbook").status_code == 400
    tid = upload(srv, olga, "Good", "good.csv", CSV_TEXT.encode()).json()["data"]["id"]
    added = sorted(set(templates_folder(srv).iterdir()) - set(before))
    r = srv.post(f"/api/templates/{tid}/replace", headers=olga,
                 files={"file": ("bad.xlsx", b"PK not a workbook")})
    assert r.status_code == 400
    assert sorted(set(templates_folder(srv).iterdir()) - set(before)) == added
    assert [p.name for p in added] == ["Good_good.csv"]


def test_records_are_the_owners(srv, users):
    olga, otto, admin = (users[n]["headers"] for n in ("olga", "otto", "admin"))
    tid = upload(srv, olga, "Mine", "m.docx", docx_bytes()).json()["data"]["id"]
    listed = [row["id"] for row in srv.get("/api/templates", headers=olga).json()["data"]]
    assert tid in listed
    assert tid not in [row["id"] for row in srv.get("/api/templates", headers=otto).json()["data"]]
    assert tid in [row["id"] for row in srv.get("/api/templates", headers=admin).json()["data"]]
    not_found = {"detail": "Template not found"}
    for method, path in [("get", ""), ("get", "/params"), ("get", "/download"),
                         ("put", ""), ("delete", ""), ("post", "/rescan")]:
        kw = {"json": {"name": "stolen"}} if method == "put" else {}
        r = getattr(srv, method)(f"/api/templates/{tid}{path}", headers=otto, **kw)
        assert (r.status_code, r.json()) == (404, not_found), (method, path)
        r = getattr(srv, method)(f"/api/templates/987654{path}", headers=olga, **kw)
        assert (r.status_code, r.json()) == (404, not_found), (method, path)
    r = srv.post(f"/api/templates/{tid}/replace", headers=otto,
                 files={"file": ("n.docx", docx_bytes())})
    assert (r.status_code, r.json()) == (404, not_found)
    assert srv.get(f"/api/templates/{tid}", headers=admin).status_code == 200
    assert srv.get(f"/api/templates/{tid}", headers=olga).json()["data"]["name"] == "Mine"


def test_update_rescan_and_download(srv, users, db):
    olga = users["olga"]["headers"]
    row = upload(srv, olga, "Upd", "u.xlsx", xlsx_bytes()).json()["data"]
    tid = row["id"]
    r = srv.put(f"/api/templates/{tid}", headers=olga,
                json={"app_name": "A", "name": "Renamed", "dataset_ids": [3, 5], "group_id": True,
                      "app_icon": None, "other": 1})
    assert r.status_code == 200, r.text
    data = r.json()["data"]
    assert (data["name"], data["app_name"], data["dataset_ids"], data["group_id"],
            data["app_icon"]) == ("Renamed", "A", "[3,5]", 1, None)
    assert srv.put(f"/api/templates/{tid}", headers=olga, json={}).json()["data"] == data
    viewer = users["vic"]["headers"]
    assert srv.put(f"/api/templates/{tid}", headers=viewer, json={}).status_code == 403

    wb = openpyxl.Workbook()
    wb.active["A1"] = "{% top %} and {% other %}"
    out = io.BytesIO()
    wb.save(out)
    Path(data["file_path"]).write_bytes(out.getvalue())
    r = srv.post(f"/api/templates/{tid}/rescan", headers=olga)
    assert r.status_code == 200, r.text
    assert [m["dataset_name"] for m in r.json()["data"]] == ["top", "other"]
    stored = db.execute("SELECT markers_json FROM report_templates WHERE id=?", (tid,)).fetchone()
    assert "other" in stored[0]

    r = srv.get(f"/api/templates/{tid}/download", headers=olga)
    assert r.status_code == 200 and r.content == out.getvalue()
    assert r.headers["Content-Disposition"] == \
        "attachment; filename=\"u.xlsx\"; filename*=UTF-8''u.xlsx"
    assert r.headers["Content-Type"] == \
        "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"
    Path(data["file_path"]).unlink()
    r = srv.get(f"/api/templates/{tid}/download", headers=olga)
    assert (r.status_code, r.json()) == (404, {"detail": "Template file not found"})


def test_replace_keeps_the_kind_and_swaps_the_file(srv, users):
    olga = users["olga"]["headers"]
    row = upload(srv, olga, "Rep", "r.xlsx", xlsx_bytes()).json()["data"]
    tid, first = row["id"], Path(row["file_path"])
    r = srv.post(f"/api/templates/{tid}/replace", headers=olga,
                 files={"file": ("r.docx", docx_bytes())})
    assert (r.status_code, r.json()) == (
        400, {"detail": "File type must match the original template (currently a Excel file)"})
    r = srv.post(f"/api/templates/{tid}/replace", headers=olga,
                 files={"file": ("", b"x")})
    assert (r.status_code, r.json()) == (400, {"detail": EXTENSION_TEXT})
    paths = []
    for _ in range(2):
        r = srv.post(f"/api/templates/{tid}/replace", headers=olga,
                     files={"file": ("Q2.xlsx", xlsx_bytes())})
        assert r.status_code == 200, r.text
        assert list(r.json()) == ["data", "message"]
        assert r.json()["message"] == "Replaced successfully"
        data = r.json()["data"]
        assert data["file_name"] == "Q2.xlsx" and data["name"] == "Rep"
        paths.append(Path(data["file_path"]))
        assert paths[-1].exists() and paths[-1].name.startswith("Rep_Q2_")
    assert paths[0] != paths[1]
    assert not first.exists() and not paths[0].exists()


def test_params_list_sql_and_marker_parameters_with_cached_defaults(srv, users):
    olga = users["olga"]["headers"]
    tid = upload(srv, olga, "Par", "p.xlsx", xlsx_bytes()).json()["data"]["id"]
    r = srv.get(f"/api/templates/{tid}/params", headers=olga)
    assert r.status_code == 200, r.text
    assert r.json()["data"] == [{"name": "year", "type": "year", "options": None, "default": ""}]
    assert srv.post("/api/reports/run", headers=olga,
                    json={"template_id": tid, "param_values": {"year": 2024}}).status_code == 200
    r = srv.get(f"/api/templates/{tid}/params", headers=olga)
    assert r.json()["data"][0]["default"] == "2024"


def test_delete(srv, users, db):
    olga, vic = users["olga"]["headers"], users["vic"]["headers"]
    row = upload(srv, olga, "Del", "d.csv", CSV_TEXT.encode()).json()["data"]
    tid, path = row["id"], Path(row["file_path"])
    assert srv.delete(f"/api/templates/{tid}", headers=vic).status_code == 403
    role_id = db.execute("SELECT id FROM roles WHERE name='viewer'").fetchone()[0]
    db.execute("INSERT INTO role_reports(role_id, report_id) VALUES (?, ?)", (role_id, tid))
    r = srv.delete(f"/api/templates/{tid}", headers=olga)
    assert r.status_code == 400 and "grant" in r.json()["detail"]
    assert path.exists() and srv.get(f"/api/templates/{tid}", headers=olga).status_code == 200
    db.execute("DELETE FROM role_reports WHERE report_id=?", (tid,))
    r = srv.delete(f"/api/templates/{tid}", headers=olga)
    assert (r.status_code, r.json()) == (200, {"message": "Deleted successfully"})
    assert not path.exists()
    assert srv.get(f"/api/templates/{tid}", headers=olga).status_code == 404
