"""How the build cuts a pinned style sheet to the classes the pages can set: which selectors stay,
what `:not(...)` and nested blocks do, the words that count as set, and a sheet it cannot read.
The pages as they look with the cut sheets: tests/browser/caching.test.mjs."""
import sys

import pytest

from conftest import ROOT

sys.path.insert(0, str(ROOT / "scripts"))
import sheet_rules  # noqa: E402

USED = {"btn", "modal", "show", "fade", "input-group", "spinner-border"}


@pytest.mark.parametrize("sheet,cut", [
    # a selector list keeps the selectors whose classes are all set, elements and attributes alike
    ("h1,.h1,.btn,.btn-lg{margin:0}", "h1,.btn{margin:0}"),
    (".modal.show .btn{a:1}.modal.show .toast{a:2}[hidden]{display:none!important}",
     ".modal.show .btn{a:1}[hidden]{display:none!important}"),
    # a class within :not() is one the element lacks: the selector stays
    (".input-group:not(.has-validation)>:not(:last-child):not(.dropdown-toggle){b:0}",
     ".input-group:not(.has-validation)>:not(:last-child):not(.dropdown-toggle){b:0}"),
    (".btn:is(.x,.y)::after,.a:not(.b){c:0}", ".btn:is(.x,.y)::after{c:0}"),
    # nested blocks are cut alike and go when empty; statements and comments stay
    ('@charset "UTF-8";/*! licence */@media (min-width:576px){.btn{d:1}.col-sm-6{d:2}}'
     "@media print{.d-print-none{display:none}}@supports (position:sticky){.sticky-top{e:0}}",
     '@charset "UTF-8";/*! licence */@media (min-width:576px){.btn{d:1}}'),
    # an animation stays when its name is set, as the spinner's is
    ("@keyframes spinner-border{to{transform:rotate(360deg)}}@keyframes progress-bar-stripes{0%{f:0}}",
     "@keyframes spinner-border{to{transform:rotate(360deg)}}"),
    ("", ""),
])
def test_the_cut_keeps_the_rules_for_the_classes_in_use(sheet, cut):
    assert sheet_rules.cut(sheet, USED) == cut


def test_font_faces_can_be_dropped():
    sheet = "@font-face{font-family:x;src:url(a.woff2)}@page{margin:0}.btn{g:0}"
    assert sheet_rules.cut(sheet, USED, dropped=("@font-face",)) == "@page{margin:0}.btn{g:0}"


def test_the_words_in_use_are_those_of_quoted_strings(tmp_path):
    page = tmp_path / "page.html"
    page.write_text('<div class="modal fade" id=plain>\n<!-- the btn word of a comment -->\n',
                    encoding="utf-8")
    script = tmp_path / "page.js"
    script.write_text("// show me\nel.className = 'badge ' + (on ? \"bg-success\" : `text-dark`);\n",
                      encoding="utf-8")
    words = sheet_rules.quoted_words([page, script])
    assert {"modal", "fade", "badge", "bg-success", "text-dark"} <= set(words)
    assert not {"btn", "show", "plain", "comment"} & set(words)
    assert words["modal"] == page and words["badge"] == script


@pytest.mark.parametrize("sheet,message", [
    (".btn{a:0", "a rule is not closed"),
    ("/* open", "a comment is not closed"),
    (".btn{a:0}.x", "text after the last rule"),
])
def test_a_sheet_it_cannot_read_stops_the_build(sheet, message):
    with pytest.raises(sheet_rules.SheetError, match=message):
        sheet_rules.cut(sheet, USED)
