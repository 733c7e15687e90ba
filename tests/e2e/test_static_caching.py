"""Built-in files as a browser caches them: a year for versioned requests below /static/, an
entity tag and 304 for the others and for every page, the gzip form built at build time for
clients that take it, other answers given no caching headers (and, when small, left as they are),
the site icon, and slow readers that cost the server no copy of what they read."""
import gzip
import io
import http.client
import re
import socket
import time
from pathlib import Path

import pytest

from conftest import ROOT, built_page, without_versions

NPM = ROOT / "web" / "node_modules"
YEAR = "public, max-age=31536000, immutable"
SHEET_LIBRARY = "/static/js/xlsx.full.min.js"


def fetch(server, path, headers=None, method="GET"):
    """One request exactly as written (http.client adds no Accept-Encoding of its own)."""
    connection = http.client.HTTPConnection("127.0.0.1", server.port, timeout=30)
    try:
        connection.request(method, path, headers=headers or {})
        answer = connection.getresponse()
        return answer.status, {k.lower(): v for k, v in answer.getheaders()}, answer.read()
    finally:
        connection.close()


def resident_kb(server):
    for line in Path(f"/proc/{server.proc.pid}/status").read_text().splitlines():
        if line.startswith("VmRSS:"):
            return int(line.split()[1])
    raise AssertionError("no VmRSS line")


STATIC = ["/static/js/auth.js", "/static/css/bootstrap.min.css", "/static/icons/add.svg",
          "/static/webfonts/fa-solid-900.woff2"]
BUILT_IN = STATIC + ["/login", "/", "/favicon.ico"]


@pytest.mark.parametrize("path", STATIC)
def test_versioned_requests_are_fresh_for_a_year_others_are_checked(server, path):
    _, versioned, _ = fetch(server, path + "?v=9")
    assert versioned["cache-control"] == YEAR
    _, plain, _ = fetch(server, path)
    assert plain["cache-control"] == "no-cache"
    _, other_query, _ = fetch(server, path + "?x=9")
    assert other_query["cache-control"] == "no-cache"


# A page names the versions of its scripts: kept for a year under a `v=` of its own, it would
# go on loading the old ones after an upgrade. So would the site icon.
@pytest.mark.parametrize("path", ["/?v=1", "/users?tab=roles&v=2", "/login?v=9",
                                  "/templates?v=23&x=1", "/favicon.ico?v=3"])
@pytest.mark.parametrize("accept", ["", "gzip"])
def test_a_page_with_a_version_is_still_checked_each_time(server, path, accept):
    headers = {"Accept-Encoding": accept} if accept else {}
    status, versioned, body = fetch(server, path, headers)
    assert status == 200 and body
    assert versioned["cache-control"] == "no-cache"
    _, unversioned, plain = fetch(server, path.split("?")[0], headers)
    assert (versioned["etag"], body) == (unversioned["etag"], plain)
    status, again, body = fetch(server, path, {**headers, "If-None-Match": versioned["etag"]})
    assert (status, body, again["cache-control"]) == (304, b"", "no-cache")


@pytest.mark.parametrize("path", BUILT_IN)
@pytest.mark.parametrize("accept", ["", "gzip"])
def test_an_entity_tag_answers_304_while_current(server, path, accept):
    headers = {"Accept-Encoding": accept} if accept else {}
    status, first, body = fetch(server, path, headers)
    assert status == 200 and body
    tag = first["etag"]
    assert tag.startswith('"') and tag.endswith('"') and len(tag) > 20
    for listed in [tag, "W/" + tag, f'"stale", {tag}', "*"]:
        status, again, body = fetch(server, path, {**headers, "If-None-Match": listed})
        assert (status, body) == (304, b""), listed
        assert again["etag"] == tag and "content-length" not in again
        assert again["cache-control"] == first["cache-control"]
    status, _, body = fetch(server, path, {**headers, "If-None-Match": '"stale"'})
    assert status == 200 and body


def test_entity_tags_differ_by_file_and_by_form(server):
    tags, forms = set(), 0
    for path in BUILT_IN:
        for accept in ["identity", "gzip"]:
            tags.add(fetch(server, path, {"Accept-Encoding": accept})[1]["etag"])
        # The font, the site icon and the small add icon (its gzip form is no smaller) have one.
        forms += 2 if "vary" in fetch(server, path)[1] else 1
    assert forms == 2 * len(BUILT_IN) - 3
    assert len(tags) == forms


@pytest.mark.parametrize("path,source", [
    (SHEET_LIBRARY, NPM / "@e965/xlsx/dist/xlsx.full.min.js"),
    ("/static/css/bootstrap.min.css?v=2", NPM / "bootstrap/dist/css/bootstrap.min.css"),
    ("/static/css/all.min.css", NPM / "@fortawesome/fontawesome-free/css/all.min.css"),
    ("/static/css/style.css", ROOT / "web/en/static/css/style.css"),
    ("/static/js/app_versions.js", ROOT / "web/shared/static/js/app_versions.js"),
    ("/static/js/auth.js", None),
    ("/templates", built_page("templates.html")),
    ("/static/icons/gear.svg", None),
])
def test_gzip_answers_decode_to_the_plain_bytes(server, path, source):
    status, plain_headers, plain = fetch(server, path)
    assert status == 200 and "content-encoding" not in plain_headers
    assert plain_headers["vary"] == "Accept-Encoding"
    if source is not None:
        # A page as built, less the versions the build gives the files it names.
        expected = source if isinstance(source, bytes) else source.read_bytes()
        assert without_versions(plain) == expected
    for accept in ["gzip", "gzip, deflate, br, zstd", "br;q=1.0, gzip;q=0.5", "*"]:
        status, headers, packed = fetch(server, path, {"Accept-Encoding": accept})
        assert status == 200
        assert headers["content-encoding"] == "gzip", accept
        assert headers["vary"] == "Accept-Encoding"
        assert headers["content-type"] == plain_headers["content-type"]
        assert int(headers["content-length"]) == len(packed) < len(plain)
        assert gzip.decompress(packed) == plain
    for refused in ["identity", "br, deflate", "gzip;q=0", "*;q=0"]:
        _, headers, body = fetch(server, path, {"Accept-Encoding": refused})
        assert "content-encoding" not in headers and body == plain, refused


def test_the_sheet_library_shrinks_to_about_a_third(server):
    _, _, plain = fetch(server, SHEET_LIBRARY)
    _, _, packed = fetch(server, SHEET_LIBRARY, {"Accept-Encoding": "gzip"})
    assert len(packed) < len(plain) * 0.4


@pytest.mark.parametrize("path", ["/static/webfonts/fa-solid-900.woff2", "/favicon.ico"])
def test_files_that_do_not_compress_are_sent_as_they_are(server, path):
    _, plain_headers, plain = fetch(server, path)
    _, headers, body = fetch(server, path, {"Accept-Encoding": "gzip"})
    assert body == plain and "content-encoding" not in headers and "vary" not in headers
    assert headers == plain_headers


# The API's larger answers are compressed when asked (test_answer_compression.py).
@pytest.mark.parametrize("method,path,body", [
    ("GET", "/api/auth/me", None),
    ("POST", "/api/auth/login", b'{"username": "nobody", "password": "wrong-password"}'),
    ("GET", "/api/version/latest", None),
    ("GET", "/privacy", None),
    ("GET", "/static/nothing.js", None),
])
def test_other_answers_are_not_compressed_nor_given_cache_headers(server, method, path, body):
    def answer(extra):
        connection = http.client.HTTPConnection("127.0.0.1", server.port, timeout=30)
        try:
            connection.request(method, path, body=body,
                               headers={"Content-Type": "application/json", **extra})
            r = connection.getresponse()
            return r.status, {k.lower(): v for k, v in r.getheaders()}, r.read()
        finally:
            connection.close()
    plain = answer({})
    asked = answer({"Accept-Encoding": "gzip", "If-None-Match": "*"})
    assert asked == plain
    assert not {"content-encoding", "vary", "etag", "cache-control"} & set(plain[1])


def test_the_site_icon_is_an_icon(server):
    status, headers, body = fetch(server, "/favicon.ico")
    assert status == 200
    assert headers["content-type"] == "image/x-icon"
    # An icon directory of one image whose data is a PNG.
    assert body[:6] == b"\0\0\1\0\1\0"
    offset = int.from_bytes(body[18:22], "little")
    assert body[offset:offset + 8] == b"\x89PNG\r\n\x1a\n"
    assert int.from_bytes(body[14:18], "little") == len(body) - offset


def test_head_and_range_requests_answer_as_before(server):
    # No route takes HEAD: the empty 404 of unknown routes, with no body and no caching headers.
    status, headers, body = fetch(server, "/static/css/style.css", method="HEAD")
    assert (status, body) == (404, b"") and "etag" not in headers
    # A Range is not served: the whole file, in either form, never a part labelled as the whole.
    _, _, whole = fetch(server, "/static/css/style.css")
    for accept in ["", "gzip"]:
        status, headers, body = fetch(server, "/static/css/style.css",
                                      {"Range": "bytes=0-9", "Accept-Encoding": accept})
        assert status == 200 and "content-range" not in headers
        assert (gzip.decompress(body) if accept else body) == whole


READERS = 60


def growth_with_slow_readers(server, path):
    """The server's resident growth in kB while READERS connections, each with a small receive
    window, have asked for `path` and taken only the start of its answer."""
    before = resident_kb(server)
    readers = []
    try:
        for _ in range(READERS):
            s = socket.socket()
            # A small window, so the answer stays in the server rather than in socket buffers.
            s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
            s.connect(("127.0.0.1", server.port))
            s.sendall(f"GET {path} HTTP/1.1\r\nHost: x\r\n\r\n".encode())
            readers.append(s)
        for s in readers:
            s.settimeout(30)
            assert s.recv(64).startswith(b"HTTP/1.1 200")
        # Every answer has begun; let the writes fill what the sockets take.
        time.sleep(0.5)
        return resident_kb(server) - before
    finally:
        for s in readers:
            s.close()


def test_slow_readers_of_a_large_file_hold_no_copy_of_it(server):
    """READERS connections ask for the 950 KB sheet library and read almost none of it. A copy
    of the file per answer grows the server by about READERS x 950 KB more than as many slow
    readers of a 3 KB style sheet do (the copies are made while the readers wait, and freed
    memory is not handed back at once); sent from the built-in bytes, the difference stays
    below READERS x 100 KB. The readers of the small file measure what any request costs:
    handler threads started, and memory that the sanitizer keeps back after it is freed."""
    small = "/static/css/style.css"
    for _ in range(2):
        growth_with_slow_readers(server, small)
    baseline = growth_with_slow_readers(server, small)
    growth = growth_with_slow_readers(server, SHEET_LIBRARY)
    assert growth - baseline < READERS * 100, f"{growth} kB against {baseline} kB"
    assert fetch(server, "/api/auth/me")[0] == 401


PAGES = ["/", "/login", "/datasources", "/datasets", "/templates", "/aliases", "/users", "/roles",
         "/permissions", "/settings", "/report_groups", "/messages", "/app_versions"]
# An absolute reference to a built-in file in a page, script or style sheet, with its query.
REFERENCE = re.compile(r"""(?<=["'(])(/static/[A-Za-z0-9_./-]*)(\?[^"')\s]*)?(?=["')])""")


def test_every_file_the_pages_name_is_versioned_by_its_entity_tag(server):
    """A file kept for a year must change its address with its bytes: each reference of the
    pages, and of the scripts and style sheets they name, asks for its file with the file's
    entity tag as the version, so a second visit asks again exactly for what changed."""
    named, read, waiting = {}, set(), list(PAGES)
    while waiting:
        path = waiting.pop()
        read.add(path)
        status, _, body = fetch(server, path)
        assert status == 200, path
        for target, query in REFERENCE.findall(body.decode("utf-8", "replace")):
            if target.endswith("/"):
                continue  # a folder that a script completes at run time
            named.setdefault(target, set()).add(query)
            if target not in read and target.endswith((".css", ".js")):
                waiting.append(target)
    # The cut sheets, the font of the icon sheet and the sheet library that the Reports page loads
    # are among them.
    assert {"/static/css/page_bootstrap.css", "/static/css/page_icons.css",
            "/static/webfonts/page-icons.woff2",
            "/static/js/xlsx.full.min.js", "/static/js/auth.js"} <= set(named)
    for target, queries in sorted(named.items()):
        status, headers, _ = fetch(server, target)
        assert status == 200, target
        assert queries == {f"?v={headers['etag'].strip(chr(34))}"}, target
        assert fetch(server, target + queries.pop())[1]["cache-control"] == YEAR


def test_the_icons_the_pages_name_are_drawn_by_the_cut_font_as_by_the_whole_one(server):
    """The pages load the icon library cut to their icons: every icon class that a page or one
    of its scripts names has its rule in the cut sheet, and the cut font draws its glyph as the
    whole font does; the font is a fraction of the whole one."""
    sheet = fetch(server, "/static/css/page_icons.css")[2].decode()
    shows = {}
    for selectors, code in re.findall(r'([^{}]+)\{content:"\\([0-9a-f]+)"\}', sheet):
        for name in re.findall(r"\.(fa-[a-z0-9-]+):before", selectors):
            shows[name] = int(code, 16)
    named = set()
    for path in PAGES:
        page = fetch(server, path)[2].decode()
        # The page's starter names its scripts in quotes.
        scripts = re.findall(r"""["'](/static/js/[^"'?]+\?v=[0-9a-f]+)["']""", page)
        texts = [page] + [fetch(server, script)[2].decode() for script in scripts]
        for text in texts:
            named |= set(re.findall(r"""["' ](fa-[a-z0-9-]+)(?=["' ])""", text))
    icons = {name for name in named if not re.fullmatch(r"fa-\d+x", name)}
    assert {"fa-file-excel", "fa-plus", "fa-users", "fa-user-circle"} <= icons
    assert icons - set(shows) == set()

    from fontTools.ttLib import TTFont
    _, headers, cut = fetch(server, "/static/webfonts/page-icons.woff2")
    assert headers["content-type"] == "font/woff2"
    whole = TTFont(NPM / "@fortawesome/fontawesome-free/webfonts/fa-solid-900.woff2")
    made = TTFont(io.BytesIO(cut))
    for name in icons:
        glyph, own = made.getBestCmap()[shows[name]], whole.getBestCmap()[shows[name]]
        assert made["glyf"][glyph].getCoordinates(made["glyf"])[0] == \
            whole["glyf"][own].getCoordinates(whole["glyf"])[0], name
    assert len(cut) < 16 * 1024
