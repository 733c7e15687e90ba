"""Custom icons: the SVG list of the icon folder and the upload, served at their address."""
import re

import pytest

from report_setup import account, info

BAD_FORMAT = (400, {"detail": "Only SVG/PNG/JPG/GIF/WebP formats are supported"})
SVG = b'<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 1 1"><rect width="1" height="1"/></svg>'


@pytest.fixture(scope="module")
def users(srv, db):
    return {"op": account(srv, db, "op", "operator"), "viewer": account(srv, db, "viewer", "viewer")}


def upload_icon(srv, user, file_name, data=SVG):
    return srv.post("/api/icons/upload", headers=user["headers"], files={"file": (file_name, data)})


def icons(srv, user):
    r = srv.get("/api/icons", headers=user["headers"])
    assert r.status_code == 200 and r.headers["Content-Type"] == "application/json"
    return r.json()


def test_the_list_is_empty_before_any_upload(srv, users):
    assert not (srv.data_dir / "icons").exists()
    assert icons(srv, users["viewer"]) == []


def test_an_uploaded_svg_is_listed_and_served_with_the_policy_headers(srv, users):
    r = upload_icon(srv, users["op"], "drawing.svg")
    body = r.json()
    assert r.status_code == 200 and list(body) == ["success", "name", "url"]
    assert body["success"] is True and re.fullmatch(r"custom_[0-9a-f]{4}\.svg", body["name"])
    assert body["url"] == "/static/icons/" + body["name"]
    assert (srv.data_dir / "icons" / body["name"]).read_bytes() == SVG
    assert {"name": body["name"][:-4], "url": body["url"]} in icons(srv, users["viewer"])
    served = srv.get(body["url"])
    assert served.status_code == 200 and served.content == SVG
    assert served.headers["X-Content-Type-Options"] == "nosniff"
    assert served.headers["Content-Security-Policy"].startswith("default-src 'none'")


@pytest.mark.parametrize("file_name,extension", [("Logo.PNG", ".png"), ("photo.JPEG", ".jpeg"),
                                                 ("dir/x.webp", ".webp"), ("a.b.gif", ".gif")])
def test_other_images_are_stored_and_served_but_not_listed(srv, users, file_name, extension):
    body = upload_icon(srv, users["op"], file_name, b"\x89img").json()
    assert re.fullmatch(r"custom_[0-9a-f]{4}" + re.escape(extension), body["name"])
    assert srv.get(body["url"]).content == b"\x89img"
    assert body["name"] not in [icon["url"].rsplit("/", 1)[1] for icon in icons(srv, users["op"])]


def test_the_list_holds_only_svg_files_sorted_by_bytes(srv, users):
    folder = srv.data_dir / "icons"
    (folder / "B.SVG").write_bytes(SVG)
    (folder / "x.svg").mkdir()
    (folder / "notes.txt").write_bytes(b"x")
    listed = icons(srv, users["op"])
    names = [icon["url"].rsplit("/", 1)[1] for icon in listed]
    assert names == sorted(names, key=str.encode) and names[0] == "B.SVG"
    assert listed[0] == {"name": "B", "url": "/static/icons/B.SVG"}
    assert "x.svg" not in names and "notes.txt" not in names


@pytest.mark.parametrize("file_name", ["notes.txt", "archive.svg.zip", "icon", ".svg"])
def test_other_extensions_are_refused(srv, users, file_name):
    before = sorted(p.name for p in (srv.data_dir / "icons").iterdir())
    assert info(upload_icon(srv, users["op"], file_name)) == BAD_FORMAT
    assert sorted(p.name for p in (srv.data_dir / "icons").iterdir()) == before


def test_an_icon_over_2_mib_is_refused_and_not_stored(srv, users):
    before = sorted((srv.data_dir / "icons").glob("*"))
    r = upload_icon(srv, users["op"], "big.png", b"\x89" * ((2 << 20) + 1))
    assert info(r) == (400, {"detail": "Icon is larger than 2 MiB"})
    assert sorted((srv.data_dir / "icons").glob("*")) == before
    assert upload_icon(srv, users["op"], "edge.png", b"\x89" * (2 << 20)).status_code == 200


def test_a_form_without_a_file_is_refused(srv, users):
    r = srv.post("/api/icons/upload", headers=users["op"]["headers"], files={"name": (None, "x")})
    assert info(r) == BAD_FORMAT
    r = srv.post("/api/icons/upload", headers=users["op"]["headers"], data=b"plain",)
    assert r.status_code == 400


def test_uploading_needs_the_template_permission(srv, users):
    assert info(upload_icon(srv, users["viewer"], "v.svg")) == \
        (403, {"detail": "Insufficient permissions"})
    assert srv.get("/api/icons").status_code == 401
