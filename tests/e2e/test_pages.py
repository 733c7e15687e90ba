"""The page and static-file routes, the privacy page and the translation endpoint: statuses,
content types, the headers of each answer, custom icons from the data directory, refused
traversal, and that none of them needs a token. How built-in files are cached and compressed:
test_static_caching.py."""
import datetime
import hashlib
import http.client
import json
import re
from pathlib import Path

import pytest
import requests

from conftest import ROOT, built_page, start_server, without_versions

WEB = ROOT / "web"
NPM = WEB / "node_modules"
PAGES = [("/", "index.html"), ("/datasources", "datasources.html"), ("/datasets", "datasets.html"),
         ("/templates", "templates.html"), ("/login", "login.html"), ("/users", "users.html"),
         ("/roles", "roles.html"), ("/aliases", "aliases.html"),
         ("/report_groups", "report_groups.html"), ("/messages", "messages.html"),
         ("/app_versions", "app_versions.html"), ("/permissions", "permissions.html"),
         ("/settings", "settings.html")]
# Headers every answer carries from the server itself.
TRANSPORT = {"content-length", "connection", "keep-alive"}
# Headers of built-in files only, about their caching and their compressed form.
CACHING = {"etag", "cache-control", "vary", "content-encoding"}
CSP = "default-src 'none'; style-src 'unsafe-inline'; sandbox"


def raw_get(server, path, headers=None):
    """GET with the path sent exactly as written (no client-side dot-segment removal)."""
    connection = http.client.HTTPConnection("127.0.0.1", server.port, timeout=30)
    try:
        connection.request("GET", path, headers=headers or {})
        answer = connection.getresponse()
        return answer.status, {k.lower(): v for k, v in answer.getheaders()}, answer.read()
    finally:
        connection.close()


def own_headers(headers):
    return {k.lower(): v for k, v in headers.items() if k.lower() not in TRANSPORT}


def built_in_headers(headers):
    """The headers of a built-in file's answer apart from those about caching, which carries
    each of them."""
    own = own_headers(headers)
    assert {"etag", "cache-control"} <= set(own)
    return {k: v for k, v in own.items() if k not in CACHING}


@pytest.fixture(scope="module")
def icons_dir(server):
    folder = server.data_dir / "icons"
    folder.mkdir(exist_ok=True)
    return folder


@pytest.mark.parametrize("path,content_type,source", [
    ("/static/css/bootstrap.min.css", "text/css; charset=utf-8", "bootstrap/dist/css/bootstrap.min.css"),
    ("/static/js/bootstrap.bundle.min.js", "application/javascript; charset=utf-8",
     "bootstrap/dist/js/bootstrap.bundle.min.js"),
    ("/static/css/all.min.css", "text/css; charset=utf-8", "@fortawesome/fontawesome-free/css/all.min.css"),
    *[(f"/static/webfonts/{font}", "font/" + font.rsplit(".", 1)[1],
       f"@fortawesome/fontawesome-free/webfonts/{font}")
      for font in ["fa-brands-400.ttf", "fa-brands-400.woff2", "fa-regular-400.ttf",
                   "fa-regular-400.woff2", "fa-solid-900.ttf", "fa-solid-900.woff2"]],
    ("/static/js/xlsx.full.min.js", "application/javascript; charset=utf-8",
     "@e965/xlsx/dist/xlsx.full.min.js"),
    ("/static/js/xlsx.full.min.js?v=6", "application/javascript; charset=utf-8",
     "@e965/xlsx/dist/xlsx.full.min.js"),
    ("/static//css///bootstrap.min.css/", "text/css; charset=utf-8", "bootstrap/dist/css/bootstrap.min.css"),
])
def test_built_in_libraries_as_pinned(server, path, content_type, source):
    r = server.get(path)
    assert r.status_code == 200
    assert built_in_headers(r.headers) == {"content-type": content_type}
    assert r.content == (NPM / source).read_bytes()


def test_library_versions(server):
    assert server.get("/static/css/bootstrap.min.css").text.startswith(
        '@charset "UTF-8";/*!\n * Bootstrap  v5.3.2 ')
    assert "Font Awesome Free 6.4.2 " in server.get("/static/css/all.min.css").text[:200]
    sheet = server.get("/static/js/xlsx.full.min.js").text
    assert sheet.startswith("/*! xlsx.js (C) 2013-present SheetJS")
    assert 'function make_xlsx_lib(e){e.version="0.20.3";' in sheet


def test_built_in_icons(server):
    r = server.get("/static/icons/add.svg")
    assert r.status_code == 200
    assert built_in_headers(r.headers) == {"content-type": "image/svg+xml"}
    assert r.text.startswith('<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24" '
                             'fill="currentColor"><path d="')
    assert server.get("/static/icons/gear.svg").content == server.get("/static/icons/settings.svg").content
    for path in ["/static/icons/Add.svg", "/static/icons/add.SVG", "/static/icons/nothing.svg"]:
        r = server.get(path)
        assert (r.status_code, r.json()) == (404, {"detail": "File not found"}), path


@pytest.mark.parametrize("path", [
    "/static/webfonts/fa-v4compatibility.woff2", "/static/i18n/en.json", "/static/en.json",
    "/static/tabulononline_v4.6.21_4621.apk", "/static/logo.png", "/static/privacy-policy-en.md",
    "/static/Css/bootstrap.min.css", "/static/css/nothing.css",
    "/static/templates/index.html", "/static/favicon.ico",
])
def test_missing_static_files(server, path):
    r = server.get(path)
    assert r.status_code == 404
    assert own_headers(r.headers) == {"content-type": "application/json"}
    assert r.json() == {"detail": "File not found"}


def test_backslashes_in_a_static_name_read_as_slashes(server):
    status, _, body = raw_get(server, "/static/css%5Cbootstrap.min.css")
    assert status == 200 and body == (NPM / "bootstrap/dist/css/bootstrap.min.css").read_bytes()


@pytest.mark.parametrize("path,file", PAGES)
def test_pages_answer_their_file_or_page_not_found(server, path, file):
    source = WEB / "en" / "templates" / file
    for variant in {path, path + "/", path + "?v=1"}:
        r = server.get(variant)
        if source.exists():
            assert r.status_code == 200, variant
            assert built_in_headers(r.headers) == {"content-type": "text/html; charset=utf-8"}
            assert without_versions(r.content) == built_page(file)
        else:
            assert r.status_code == 404, variant
            assert own_headers(r.headers) == {"content-type": "application/json"}
            assert r.json() == {"detail": "Page not found"}


AUTH = "/static/js/auth.js"
PAGE_TABLE = [
    ("/", "Tabulon Online", [AUTH, "/static/js/index.js"]),
    ("/datasources", "Data Sources", [AUTH, "/static/js/datasources.js"]),
    ("/datasets", "Data Sets", [AUTH, "/static/js/datasets.js"]),
    ("/templates", "Reports", [AUTH, "/static/js/templates.js"]),
    ("/aliases", "Marker Aliases", [AUTH, "/static/js/aliases.js"]),
    ("/users", "User Management", [AUTH, "/static/js/users.js"]),
    ("/roles", "Role Management", [AUTH, "/static/js/roles.js"]),
    ("/permissions", "Report Permissions", [AUTH, "/static/js/permissions.js"]),
    ("/settings", "Settings", [AUTH, "/static/js/settings.js"]),
    ("/report_groups", "Report Groups", [AUTH, "/static/js/report_groups.js"]),
    ("/messages", "Messages", [AUTH, "/static/js/messages.js"]),
    ("/app_versions", "App Versions", [AUTH, "/static/js/app_versions.js"]),
]


@pytest.mark.parametrize("path,title,scripts", PAGE_TABLE)
def test_each_page_has_the_title_and_scripts_of_the_page_table(server, path, title, scripts):
    page = server.get(path).text
    full = title if path == "/" else title + " - Tabulon Online"
    assert re.findall(r"<title>(.*?)</title>", page) == [full]
    # The page's scripts, in this order, are preloaded from the start, and added to run by its
    # starter after the first paint; no script tag of its own loads anything before it. Beside
    # the starter only the inline script in the head.
    assert len(re.findall(r"<script", page)) == 2
    assert not re.search(r"<script[^>]* src=", page)
    preloaded = re.findall(r'<link rel="preload" href="(/static/js/[^"?]*)\?v=[0-9a-f]{32}" as="script">', page)
    assert preloaded == ["/static/js/bootstrap.bundle.min.js", *scripts]
    starter = re.findall(r"<script>(.*?)</script>", page, re.S)[1]
    sources = re.findall(r"'(/static/js/[^'?]*)\?v=[0-9a-f]{32}'", starter)
    assert sources == ["/static/js/bootstrap.bundle.min.js", *scripts]
    for script in scripts:
        assert server.get(script).status_code == 200, script


# The SHA-256 of each page as served, less the versions of the files it names (which change with
# those files, test_static_caching.py). A page's bytes change only on purpose: whoever changes one
# writes its new digest here, so that a change to a shared piece shows in every page it reaches.
PAGE_DIGESTS = [
    ("/", "a126bce823a52d72a965dd90aea7994bc0456421ec58dcae95e6acfa88f1bc3d"),
    ("/login", "bb0079097505e92f15c78ff17ef9e52286a0c6af60abe07192880280f37e79d0"),
    ("/datasources", "40f36a05b52e62201702fdf9563f083e3e7095588965faa49266742ff37dba54"),
    ("/datasets", "c2a75a90134dafb57836c6748fed423fc84ef9f5da51c8e830d1c0adcfcd31ac"),
    ("/templates", "471dc55a56c61e76e1603c8320f2d060f9c6a602f6b964a7eb1721f90ac8c393"),
    ("/aliases", "8371bc2aa916c437995199f70764324e9026e31c54df273d68041e97a6c323e2"),
    ("/users", "044494937e5cf13c8c801703cb85413bdf1ed7f7b2378173fb72af0c2f4443f0"),
    ("/roles", "2011cdc1e52458cc1807a4b56e523d00756bc841bfd2f5242225ab60edd9bfcb"),
    ("/permissions", "e000778ebf57df451d48988b5cecb09b864273350f68810487c377e0ab8df357"),
    ("/settings", "07f4ec57fdf63059bcc08a0abc546ab5e0b36cacfe4eff4967c855c33c97ff2d"),
    ("/report_groups", "b6bc08e3db82697339e52bd3e624818db6a9fc1b865245a6cf4de806c19fe70f"),
    ("/messages", "ada66bca813de62aa34ea6b26d747aaacd4473fc0dde3703503c90a07d69d6ff"),
    ("/app_versions", "8ef831cc92e80fad8d4ca5195d3e3414c1bbc06d9987d77912bdf82e10aadf64"),
]


def test_every_page_keeps_its_pinned_bytes(server):
    assert sorted(path for path, _ in PAGE_DIGESTS) == sorted(path for path, _ in PAGES)
    served = {path: hashlib.sha256(without_versions(server.get(path).content)).hexdigest()
              for path, _ in PAGES}
    assert served == dict(PAGE_DIGESTS)


def test_pages_need_no_token_and_ignore_a_bad_one(server):
    for headers in [{}, {"Authorization": "Bearer not-a-token"}]:
        assert server.get("/users", headers=headers).status_code == server.get("/users").status_code
        assert server.get("/static/icons/add.svg", headers=headers).status_code == 200


def test_paths_outside_the_table(server):
    # A page address mistyped, or one of another site's, reads as such in the browser.
    for path in ["/nothing", "/reports", "/index.html", "/users/x", "/static", "/privacy/x",
                 "/templates/index.html", "/apix", "/nope/deeper/still", "/%C3%A9t%C3%A9"]:
        status, headers, body = raw_get(server, path)
        assert (status, headers["content-type"]) == (404, "application/json"), path
        assert json.loads(body) == {"detail": "Page not found"}, path
    # The API's own unknown routes, and other methods, keep the empty answer.
    for method, path in [("GET", "/api"), ("GET", "/api/unknown"), ("GET", "/api/reports/x/y"),
                         ("POST", "/nothing"), ("DELETE", "/reports")]:
        r = requests.request(method, server.url + path, timeout=30)
        assert (r.status_code, r.content) == (404, b""), (method, path)


@pytest.mark.parametrize("path", [
    "/static/../templates/index.html", "/static/js/a..b.js", "/static/icons/custom_x/../y.png",
    "/static/%2e%2e/templates/index.html", "/static/icons/custom_%2e%2e%2fsecret.png",
    "/static/..", "/static/css/../css/bootstrap.min.css",
])
def test_traversal_is_refused(server, icons_dir, path):
    (icons_dir / "y.png").write_bytes(b"not to be served")
    status, headers, body = raw_get(server, path)
    assert status == 404, path
    assert json.loads(body) == {"detail": "File not found"}


def test_custom_icons_from_the_data_directory(server, icons_dir):
    (icons_dir / "custom_ab12.png").write_bytes(b"\x89PNG icon bytes")
    (icons_dir / "custom_x.webp").write_bytes(b"webp bytes")
    r = server.get("/static/icons/custom_ab12.png")
    assert r.status_code == 200 and r.content == b"\x89PNG icon bytes"
    assert own_headers(r.headers) == {"content-type": "image/png", "content-security-policy": CSP,
                                      "x-content-type-options": "nosniff"}
    r = server.get("/static/icons/custom_x.webp")
    assert r.status_code == 200 and r.headers["Content-Type"] == "application/octet-stream"
    assert server.get("/static/icons/custom_gone.png").json() == {"detail": "File not found"}
    # The branch is case-sensitive: these names do not reach the icons folder.
    (icons_dir / "Custom_ab12.png").write_bytes(b"other")
    for path in ["/static/Icons/custom_ab12.png", "/static/icons/Custom_ab12.png"]:
        r = server.get(path)
        assert (r.status_code, r.json()) == (404, {"detail": "File not found"}), path


def test_custom_icon_written_later_is_served_by_the_next_request(server, icons_dir):
    path = "/static/icons/custom_late.png"
    assert server.get(path).status_code == 404
    (icons_dir / "custom_late.png").write_bytes(b"first")
    assert server.get(path).content == b"first"
    (icons_dir / "custom_late.png").write_bytes(b"second")
    assert server.get(path).content == b"second"


def test_custom_icon_names_that_would_leave_the_folder(server, icons_dir):
    nested = icons_dir / "custom_dir"
    nested.mkdir(exist_ok=True)
    (nested / "x.png").write_bytes(b"nested")
    (icons_dir / "custom_a\\b.png").write_bytes(b"backslash")
    (icons_dir / "custom_a\nb.png").write_bytes(b"newline")
    for path in ["/static/icons/custom_dir/x.png", "/static/icons/custom_dir%2Fx.png",
                 "/static/icons/custom_a%5Cb.png", "/static/icons/custom_a%0Ab.png",
                 "/static/icons/custom_a%00b.png", "/static/icons/custom_a%7Fb.png"]:
        status, _, body = raw_get(server, path)
        assert (status, json.loads(body)) == (404, {"detail": "File not found"}), path


def test_unreadable_custom_icon_is_an_internal_error(server, icons_dir):
    (icons_dir / "custom_folder.png").mkdir(exist_ok=True)
    r = server.get("/static/icons/custom_folder.png")
    assert r.status_code == 500
    assert r.json() == {"detail": "Internal server error, please try again later"}
    assert "I/O error: " in server.stderr_text()


# ---- privacy page -------------------------------------------------------------------------------

@pytest.fixture(scope="module")
def operated(tmp_path_factory):
    s = start_server(tmp_path_factory.mktemp("privacy"), env={
        "TBN_SUPPORT_EMAIL": "help@example.org", "TBN_WEBSITE_URL": "https://reports.example.org",
        "TBN_FOOTER_NOTICE": "© 2026 Example <Reports> & Co"})
    yield s
    s.stop()


@pytest.mark.parametrize("query,english", [
    ("", True), ("?lang=en", True), ("?other=zh", True), ("?lang=zh", False), ("?lang=EN", False),
    ("?lang=", False), ("?lang=fr", False), ("?lang=en&lang=zh", True),
])
def test_privacy_languages(server, query, english):
    r = server.get("/privacy" + query)
    assert r.status_code == 200
    assert own_headers(r.headers) == {"content-type": "text/html; charset=utf-8"}
    page = r.text
    assert page.startswith('<!DOCTYPE html>\n<html lang="en">')
    title = "Privacy Policy" if english else "隐私政策"
    assert f"<title>{title} - Tabulon Online</title>" in page
    assert f"<h1>{title}</h1>" in page
    assert ("<h2>Contact Us</h2>" in page) == english
    assert ("<h2>联系我们</h2>" in page) != english
    assert '<nav class="navbar"><span class="title">Tabulon Online</span><a href="/">Home</a>' \
           '<a href="/privacy">Privacy Policy</a></nav>' in page


def test_privacy_placeholders_and_operator_values(operated):
    today = datetime.date.today().strftime("%Y-%m-%d")
    en = operated.get("/privacy").text
    assert f"Last updated: {today}" in en
    assert "all versions of Tabulon Online" in en
    assert "<li>Email: help@example.org</li>" in en
    assert "<li>Website: https://reports.example.org</li>" in en
    assert '<div class="footer">© 2026 Example &lt;Reports&gt; &amp; Co</div>' in en
    zh = operated.get("/privacy?lang=zh").text
    assert f"最后更新：{today}" in zh
    assert "Tabulon（网络版）" in zh
    assert "<li>邮箱：help@example.org</li>" in zh and "<li>官网：https://reports.example.org</li>" in zh
    for page in [en, zh]:
        assert "{" not in page.split("<style>")[1].split("</style>")[1]
        # Self-contained: nothing else to load.
        assert "<link" not in page and "<script" not in page and "src=" not in page


def test_privacy_operator_values_empty_when_unset(server):
    page = server.get("/privacy").text
    assert "<li>Email:</li>" in page and "<li>Website:</li>" in page
    assert '<div class="footer"></div>' in page


def test_privacy_needs_no_token(server):
    plain = server.get("/privacy").text
    assert server.get("/privacy", headers={"Authorization": "Bearer bad"}).text == plain


# ---- translation endpoint -----------------------------------------------------------------------

def table(code):
    return json.loads((WEB / "i18n" / f"{code}.json").read_text(encoding="utf-8"))


@pytest.mark.parametrize("lang,code", [
    ("en", "en"), ("zh", "zh"), ("EN", "zh"), ("english", "zh"), ("fr", "zh"), ("zh-CN", "zh"),
    ("%65n", "en"), ("en%20", "zh"),
])
def test_translation_tables(server, lang, code):
    for headers in [{}, {"Authorization": "Bearer not-a-token"}, {"Authorization": "Basic x"}]:
        r = server.get(f"/api/i18n/{lang}", headers=headers)
        assert r.status_code == 200
        # requests takes gzip, and a table is large enough to be sent so.
        assert own_headers(r.headers) == {"content-type": "application/json",
                                          "content-encoding": "gzip", "vary": "Accept-Encoding"}
        body = r.json()
        assert list(body) == ["data"]
        assert body["data"] == table(code)
        assert list(body["data"]) == ["nav", "common", "datasource", "dataset", "template",
                                      "report", "auth"]
        assert [list(group) for group in body["data"].values()] == \
               [list(group) for group in table(code).values()]


def test_translation_home_key(server):
    assert server.get("/api/i18n/en").json()["data"]["nav"]["home"] == "Home"
    assert server.get("/api/i18n/zh").json()["data"]["nav"]["home"] == "首页"


def test_translation_files_sizes():
    assert (WEB / "i18n" / "en.json").stat().st_size == 1786
    assert (WEB / "i18n" / "zh.json").stat().st_size == 1731
