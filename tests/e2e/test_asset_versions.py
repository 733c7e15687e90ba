"""How the build versions the references of the pages, scripts and style sheets to built-in files:
each gets its file's entity tag as it is built in, a file after the files it names, and the faults
that stop the build. That the served pages carry these versions: test_static_caching.py."""
import hashlib
import sys

import pytest

from conftest import ROOT

sys.path.insert(0, str(ROOT / "scripts"))
import asset_versions  # noqa: E402


def tag(data):
    return hashlib.sha256(data).hexdigest()[:32].encode()


FONT = b"\x00font bytes\xff"
LIBRARY = b"library naming '/static/js/own.js' and (/static/none.css)"


@pytest.mark.parametrize("source,versioned", [
    (b'<link href="/static/f.woff2"><script src="/static/f.woff2" defer>',
     b'<link href="/static/f.woff2?v=T"><script src="/static/f.woff2?v=T" defer>'),
    (b"var a = '/static/f.woff2', b = \"/static/f.woff2\";",
     b"var a = '/static/f.woff2?v=T', b = \"/static/f.woff2?v=T\";"),
    (b'src:url(/static/f.woff2) format("woff2"),url("/static/f.woff2")',
     b'src:url(/static/f.woff2?v=T) format("woff2"),url("/static/f.woff2?v=T")'),
    # a folder that a script completes, a relative path and a path in plain text stay as written
    (b"'/static/icons/' + name; url(../f.woff2); see /static/f.woff2 here",
     b"'/static/icons/' + name; url(../f.woff2); see /static/f.woff2 here"),
    (b"", b""),
])
def test_each_reference_gets_its_files_entity_tag(source, versioned):
    served = {"static/f.woff2": FONT, "templates/page.html": source}
    out = asset_versions.versioned(served, {"templates/page.html"})
    assert out == {"templates/page.html": versioned.replace(b"T", tag(FONT))}


def test_a_file_is_versioned_after_the_files_it_names():
    # page -> sheet -> font: the page names the sheet by the tag of the sheet as built, with the
    # font's version in it, so a new font reaches the page through the sheet.
    served = {"templates/page.html": b'<link href="/static/s.css">',
              "static/s.css": b"@font-face{src:url(/static/f.woff2)}",
              "static/f.woff2": FONT,
              "static/lib.js": LIBRARY}
    out = asset_versions.versioned(served, {"templates/page.html", "static/s.css"})
    sheet = b"@font-face{src:url(/static/f.woff2?v=" + tag(FONT) + b")}"
    assert out == {"static/s.css": sheet,
                   "templates/page.html": b'<link href="/static/s.css?v=' + tag(sheet) + b'">'}
    # A file left out of the versioned ones, such as a pinned library, is not read.
    assert "static/lib.js" not in out


@pytest.mark.parametrize("served,message", [
    ({"templates/p.html": b'<script src="/static/js/nothing.js">'},
     "templates/p.html: /static/js/nothing.js: no built-in file has this name"),
    ({"templates/p.html": b'<script src="/static/js/a.js?v=11">', "static/js/a.js": b""},
     "/static/js/a.js?v=11: the build writes the version"),
    ({"templates/p.html": b"url(/static/f.woff2?x#y)", "static/f.woff2": FONT},
     "/static/f.woff2?x#y: the build writes the version"),
    ({"templates/p.html": b"'/static/icons/?v=1'"}, "/static/icons/: a folder takes no query"),
    ({"templates/p.html": b"'/static/a.js'", "static/a.js": b"'/static/b.js'",
      "static/b.js": b"'/static/a.js'"}, "static/a.js names itself through"),
])
def test_a_faulty_reference_stops_the_build_naming_it(served, message):
    with pytest.raises(asset_versions.VersionError) as raised:
        asset_versions.versioned(served, set(served))
    assert message in str(raised.value)
