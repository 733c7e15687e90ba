"""The latest-version answer and the package download, before any upload."""
import pytest

BUILT_IN = "tabulononline_v4.6.21_4621.apk"


def test_a_fresh_server_offers_the_built_in_package(srv):
    r = srv.get("/api/version/latest")
    assert r.status_code == 200
    latest = r.json()
    assert list(latest) == ["version_code", "version_name", "changelog", "file_size",
                            "download_url"]
    assert latest == {"version_code": 4621, "version_name": "4.6.21",
                      "changelog": "Built-in version", "file_size": 5216453,
                      "download_url": "/api/version/download/" + BUILT_IN}
    r = srv.get(latest["download_url"])
    assert r.status_code == 200 and len(r.content) == 5216453 and r.content[:2] == b"PK"
    assert r.headers["Content-Type"] == "application/vnd.android.package-archive"
    assert r.headers["Content-Disposition"].startswith("attachment;")


def test_the_newest_row_wins_and_an_uploaded_file_is_served_from_the_folder(srv, db):
    apks = srv.data_dir / "uploads" / "apks"
    apks.mkdir(parents=True, exist_ok=True)
    (apks / "tabulononline_v2.1_120.apk").write_bytes(b"PK-new")
    db.execute("INSERT INTO app_versions(version_code, version_name, changelog, apk_filename, "
               "file_size) VALUES (120, '2.1', NULL, 'tabulononline_v2.1_120.apk', 6), "
               "(90, '1.9', 'old', 'x.apk', 1)")
    assert srv.get("/api/version/latest").json() == {
        "version_code": 120, "version_name": "2.1", "changelog": "", "file_size": 6,
        "download_url": "/api/version/download/tabulononline_v2.1_120.apk"}
    assert srv.get("/api/version/download/tabulononline_v2.1_120.apk").content == b"PK-new"
    assert srv.get("/api/version/download/sub%2Ftabulononline_v2.1_120.apk").content == b"PK-new"
    db.execute("DELETE FROM app_versions")


@pytest.mark.parametrize("name", ["nothing.apk", "%2E%2E", "x%2F..", "tabulon.db"])
def test_unknown_names_answer_404(srv, name):
    r = srv.get("/api/version/download/" + name)
    assert (r.status_code, r.json()) == (404, {"detail": "File not found"})
