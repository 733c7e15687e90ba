"""Uploading app versions: only a superuser, one stored package at a time, names that stay in the
package folder and URLs that are percent-encoded."""
import pytest

from report_setup import account, info

FORMAT_ERROR = (400, {"detail": "File format error"})
SERVER_ERROR = (500, {"detail": "Internal server error, please try again later"})
APK_TYPE = "application/vnd.android.package-archive"


@pytest.fixture(scope="module")
def users(srv, db):
    return {"admin": account(srv, db, "admin"), "vic": account(srv, db, "vic", "viewer")}


@pytest.fixture
def apks(srv):
    return srv.data_dir / "uploads" / "apks"


def upload(srv, user, data=b"PK\x03\x04package", name="App.APK", **fields):
    # Text parts travel as parts without a file name, so a form without a file is multipart too.
    files = {key: (None, value) for key, value in fields.items()}
    if name is not None:
        files["apk"] = (name, data)
    return srv.post("/api/version/upload", headers=user["headers"] if user else {}, files=files)


def stored(db):
    return db.execute("SELECT version_code, version_name, changelog, apk_filename, file_size "
                      "FROM app_versions ORDER BY id").fetchall()


def folder(apks):
    return sorted(p.name for p in apks.iterdir()) if apks.exists() else []


def test_an_upload_is_stored_listed_offered_and_downloaded(srv, db, users, apks):
    body = b"PK\x03\x04" + bytes(range(256)) * 10
    r = upload(srv, users["admin"], body, version_code="120", version_name="2.1",
               changelog="Faster lists")
    assert r.status_code == 200
    answer = r.json()
    assert list(answer) == ["success", "version_code", "version_name", "file_size", "apk_url"]
    assert answer == {"success": True, "version_code": 120, "version_name": "2.1",
                      "file_size": len(body),
                      "apk_url": "/api/version/download/tabulononline_v2.1_120.apk"}
    assert stored(db) == [(120, "2.1", "Faster lists", "tabulononline_v2.1_120.apk", len(body))]
    assert folder(apks) == ["tabulononline_v2.1_120.apk"]

    listed = srv.get("/api/version/list", headers=users["vic"]["headers"]).json()
    assert [(v["version_code"], v["apk_filename"], v["file_size"]) for v in listed] == \
        [(120, "tabulononline_v2.1_120.apk", len(body))]
    assert srv.get("/api/version/latest").json() == {
        "version_code": 120, "version_name": "2.1", "changelog": "Faster lists",
        "file_size": len(body), "download_url": answer["apk_url"]}
    r = srv.get(answer["apk_url"])
    assert (r.status_code, r.content, r.headers["Content-Type"]) == (200, body, APK_TYPE)

    # A lower code still replaces the stored version, its row and its file.
    r = upload(srv, users["admin"], b"PK-90", version_code="90", version_name="1.9")
    assert info(r)[0] == 200
    assert stored(db) == [(90, "1.9", "", "tabulononline_v1.9_90.apk", 5)]
    assert folder(apks) == ["tabulononline_v1.9_90.apk"]
    assert srv.get("/api/version/latest").json()["version_code"] == 90
    assert srv.get("/api/version/download/tabulononline_v2.1_120.apk").status_code == 404


def test_the_same_version_uploaded_again_keeps_its_new_package(srv, db, users, apks):
    for data in (b"PK-first", b"PK-second"):
        assert upload(srv, users["admin"], data, version_code="7", version_name="3.0").status_code \
            == 200
    assert stored(db) == [(7, "3.0", "", "tabulononline_v3.0_7.apk", 9)]
    assert folder(apks) == ["tabulononline_v3.0_7.apk"]
    assert srv.get("/api/version/download/tabulononline_v3.0_7.apk").content == b"PK-second"


@pytest.mark.parametrize("fields,code,name,file_name", [
    ({}, 1, "1.0", "tabulononline_v1.0_1.apk"),
    ({"version_code": "1", "version_name": ""}, 1, "", "tabulononline_v_1.apk"),
    ({"version_code": "12a"}, 1, "1.0", "tabulononline_v1.0_1.apk"),
    ({"version_code": "1.5"}, 1, "1.0", "tabulononline_v1.0_1.apk"),
    ({"version_code": " 5"}, 1, "1.0", "tabulononline_v1.0_1.apk"),
    ({"version_code": ""}, 1, "1.0", "tabulononline_v1.0_1.apk"),
    ({"version_code": "+8"}, 8, "1.0", "tabulononline_v1.0_8.apk"),
    ({"version_code": "-3"}, -3, "1.0", "tabulononline_v1.0_-3.apk"),
    ({"version_code": "99999999999999999999"}, 1, "1.0", "tabulononline_v1.0_1.apk"),
    # A name with separators keeps only its last component, whichever slash it uses.
    ({"version_name": "../../evil"}, 1, "../../evil", "evil_1.apk"),
    ({"version_name": "a\\..\\b"}, 1, "a\\..\\b", "b_1.apk"),
    ({"version_name": ".."}, 1, "..", "tabulononline_v.._1.apk"),
])
def test_version_fields_and_the_stored_file_name(srv, db, users, apks, fields, code, name,
                                                 file_name):
    r = upload(srv, users["admin"], b"PK-x", **fields)
    assert r.status_code == 200, r.text
    assert (r.json()["version_code"], r.json()["version_name"]) == (code, name)
    assert r.json()["apk_url"] == "/api/version/download/" + file_name
    assert stored(db) == [(code, name, "", file_name, 4)]
    assert folder(apks) == [file_name]
    assert not (srv.data_dir / "evil_1.apk").exists()
    assert not (srv.data_dir / "uploads" / "evil_1.apk").exists()


def test_urls_built_from_a_name_are_percent_encoded(srv, db, users, apks):
    r = upload(srv, users["admin"], b"PK-enc", version_code="5", version_name="2.0 beta+ü?#%")
    assert r.status_code == 200
    file_name = "tabulononline_v2.0 beta+ü?#%_5.apk"
    encoded = "/api/version/download/tabulononline_v2.0%20beta%2B%C3%BC%3F%23%25_5.apk"
    assert r.json()["apk_url"] == encoded
    assert folder(apks) == [file_name]
    assert srv.get("/api/version/latest").json()["download_url"] == encoded
    # The link leads back to the file, as the listed name does.
    assert srv.get(encoded).content == b"PK-enc"
    listed = srv.get("/api/version/list", headers=users["admin"]["headers"]).json()
    assert listed[0]["apk_filename"] == file_name


def test_only_a_superuser_uploads_and_nothing_is_written_otherwise(srv, db, users, apks):
    before = (stored(db), folder(apks))
    assert info(upload(srv, users["vic"], version_code="500")) == \
        (403, {"detail": "Insufficient permissions"})
    assert info(upload(srv, None, version_code="500")) == \
        (401, {"detail": "No authentication token provided"})
    r = srv.post("/api/version/upload", headers={"Authorization": "Bearer nonsense"},
                 files={"apk": ("a.apk", b"PK")})
    assert info(r) == (401, {"detail": "No authentication token provided"})
    db.execute("UPDATE users SET is_active=0 WHERE id=?", (users["admin"]["id"],))
    try:
        assert info(upload(srv, users["admin"], version_code="500")) == \
            (401, {"detail": "No authentication token provided"})
    finally:
        db.execute("UPDATE users SET is_active=1 WHERE id=?", (users["admin"]["id"],))
    assert (stored(db), folder(apks)) == before


def test_bad_bodies_are_refused_and_write_nothing(srv, db, users, apks):
    before = (stored(db), folder(apks))
    headers = users["admin"]["headers"]
    assert info(upload(srv, users["admin"], name="package.zip")) == FORMAT_ERROR
    assert info(upload(srv, users["admin"], name="apk")) == FORMAT_ERROR
    assert info(upload(srv, users["admin"], name=None, version_code="3")) == FORMAT_ERROR
    r = srv.post("/api/version/upload", headers=headers, json={"version_code": 3})
    assert r.status_code == 400 and r.json()["detail"]
    r = srv.post("/api/version/upload", data=b"--xyz\r\nContent-Disposition: form-data; "
                 b"name=\"apk\"; filename=\"a.apk\"\r\n\r\nPK-cut",
                 headers={**headers, "Content-Type": "multipart/form-data; boundary=xyz"})
    assert r.status_code == 400 and r.json()["detail"]
    r = upload(srv, users["admin"], version_name="1\x002")
    assert info(r) == (400, {"detail": "Invalid version name"})
    assert (stored(db), folder(apks)) == before


def test_an_upload_whose_row_cannot_be_written_leaves_no_file(srv, db, users, apks):
    assert upload(srv, users["admin"], b"PK-kept", version_code="40", version_name="4.0") \
        .status_code == 200
    before = (stored(db), folder(apks))
    db.execute("CREATE TRIGGER refuse_versions BEFORE INSERT ON app_versions "
               "BEGIN SELECT RAISE(ABORT, 'refused'); END")
    try:
        assert info(upload(srv, users["admin"], b"PK-new", version_code="41")) == SERVER_ERROR
        # The same name as the stored package: that one must stay whole.
        assert info(upload(srv, users["admin"], b"PK-over", version_code="40",
                           version_name="4.0")) == SERVER_ERROR
    finally:
        db.execute("DROP TRIGGER refuse_versions")
    assert (stored(db), folder(apks)) == before
    assert srv.get("/api/version/download/tabulononline_v4.0_40.apk").content == b"PK-kept"


def test_older_rows_lose_their_files_by_the_last_name_component(srv, db, users, apks):
    apks.mkdir(parents=True, exist_ok=True)
    (apks / "old.apk").write_bytes(b"PK-old")
    (apks / "other.apk").write_bytes(b"PK-other")
    db.execute("INSERT INTO app_versions(version_code, version_name, apk_filename, file_size) "
               "VALUES (2, 'o', 'nested/old.apk', 6), (3, 'p', 'gone.apk', 1), (4, 'q', '..', 0)")
    r = upload(srv, users["admin"], b"PK-now", version_code="6", version_name="6.0")
    assert r.status_code == 200
    assert stored(db) == [(6, "6.0", "", "tabulononline_v6.0_6.apk", 6)]
    # A file that no row names stays, as the folder's own files do.
    assert folder(apks) == ["other.apk", "tabulononline_v6.0_6.apk"]
    assert apks.parent.is_dir()
