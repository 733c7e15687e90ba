"""How the build puts the shared pieces of web/en/partials/ into the pages: include lines, values,
pieces within pieces, and the build errors that name the place of a fault. The served bytes of
every page are pinned in test_pages.py."""
import subprocess
import sys

import pytest

from conftest import ROOT

sys.path.insert(0, str(ROOT / "scripts"))
import join_pages  # noqa: E402

SCRIPT = ROOT / "scripts" / "join_pages.py"


def write(folder, pieces, page):
    pieces_dir = folder / "partials"
    pieces_dir.mkdir()
    for name, text in pieces.items():
        (pieces_dir / f"{name}.html").write_text(text, encoding="utf-8")
    page_path = folder / "page.html"
    page_path.write_text(page, encoding="utf-8")
    return pieces_dir, page_path


@pytest.mark.parametrize("pieces,page,joined", [
    ({"nav": "<nav>\n</nav>\n"}, "<body>\n<!-- include: nav -->\n</body>\n",
     "<body>\n<nav>\n</nav>\n</body>\n"),
    # values fill every slot, also one used twice; text that only looks like a slot stays
    ({"head": "<title>{{title}}</title><h1>{{title}}</h1>\n"},
     '<!-- include: head title="Données & \'quotes\'" -->\n<p>{{ not a slot }}</p>\n',
     "<title>Données & 'quotes'</title><h1>Données & 'quotes'</h1>\n<p>{{ not a slot }}</p>\n"),
    # a piece passes its values on to the pieces it includes
    ({"top": '<!-- include: head title="{{title}} - Site" -->\n<body>\n',
      "head": "<title>{{title}}</title>\n"},
     '<!-- include: top title="Roles" -->\n', "<title>Roles - Site</title>\n<body>\n"),
    ({"a": "A\n", "b": "B {{x}} {{y}}\n"}, '<!-- include: a -->\n<!-- include: b x="1" y="" -->',
     "A\nB 1 \n"),
    ({"end": "</html>\n"}, "<p>\n<!-- include: end -->", "<p>\n</html>\n"),
    ({}, "<p>no pieces</p>", "<p>no pieces</p>"),
])
def test_include_lines_become_their_pieces(tmp_path, pieces, page, joined):
    pieces_dir, page_path = write(tmp_path, pieces, page)
    assert join_pages.join(pieces_dir, page_path) == joined.encode("utf-8")


@pytest.mark.parametrize("pieces,page,message", [
    ({}, "<p>\n<!-- include: navbar -->\n", "page.html:2: no shared piece 'navbar'"),
    ({"head": "<title>{{title}}</title>\n"}, "<!-- include: head -->\n",
     "piece 'head' wants values for title; unused: none"),
    ({"nav": "<nav>\n"}, '<!-- include: nav title="x" -->\n',
     "piece 'nav' wants values for none; unused: title"),
    ({"head": "{{title}}\n"}, '<!-- include: head title="a" title="b" -->\n',
     "page.html:1: a value is given twice"),
    ({"a": "<!-- include: b -->\n", "b": "<!-- include: a -->\n"}, "<!-- include: a -->\n",
     "b.html:1: piece 'a' includes itself"),
    ({"nav": "<nav>\n"}, "<p>\n    <!-- include: nav -->\n", "page.html:2: an include stands alone"),
    ({"nav": "<nav>\n"}, "<!-- include nav -->\n", "page.html:1: an include stands alone"),
    ({"nav": "<nav>\n"}, "<!-- include: nav --> <p>\n", "page.html:1: an include stands alone"),
    ({"nav": "<nav>\n"}, "<!-- include: nav title=x -->\n", "page.html:1: an include stands alone"),
])
def test_a_faulty_include_stops_the_build_naming_its_place(tmp_path, pieces, page, message):
    pieces_dir, page_path = write(tmp_path, pieces, page)
    output = tmp_path / "out" / "page.html"
    run = subprocess.run([sys.executable, SCRIPT, pieces_dir, page_path, output],
                         capture_output=True, text=True)
    assert run.returncode != 0
    assert message in run.stderr, run.stderr
    assert not output.exists()


DRAWING = ('<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 384 512"><!--! licence -->'
           '<path d="M0 0H384V512z"/></svg>\n')
DRAWN = ('<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 384 512" class="{}" '
         'fill="currentColor" aria-hidden="true" focusable="false" '
         'style="height:1em;overflow:visible;vertical-align:-.125em">'
         '<!--! licence --><path d="M0 0H384V512z"/></svg>')


@pytest.mark.parametrize("pieces,page,joined", [
    # in the middle of a line, the text around it kept as it is
    ({}, '<h1><!-- drawing: file-excel class="text-primary me-2" -->Name</h1>\n',
     "<h1>" + DRAWN.format("text-primary me-2") + "Name</h1>\n"),
    # twice on a line, and inside a piece, after its values are put in
    ({"head": '<b><!-- drawing: file-excel class="" --></b>{{title}}\n'},
     '<!-- include: head title="T" -->\n<!-- drawing: file-excel class="a" -->'
     '<!-- drawing: file-excel class="b" -->\n',
     "<b>" + DRAWN.format("") + "</b>T\n" + DRAWN.format("a") + DRAWN.format("b") + "\n"),
])
def test_drawings_are_drawn_inline(tmp_path, pieces, page, joined):
    pieces_dir, page_path = write(tmp_path, pieces, page)
    drawings = tmp_path / "drawings"
    drawings.mkdir()
    (drawings / "file-excel.svg").write_text(DRAWING, encoding="utf-8")
    assert join_pages.join(pieces_dir, page_path, drawings) == joined.encode("utf-8")


@pytest.mark.parametrize("page,drawing,message", [
    ('<p>\n<!-- drawing: nothing class="a" -->\n', DRAWING, "page.html:2: no drawing 'nothing'"),
    ('<!-- drawing: file-excel -->\n', DRAWING, "page.html:1: a drawing is written"),
    ("<!-- drawing: file-excel class='a' -->\n", DRAWING, "page.html:1: a drawing is written"),
    ('<!-- drawing: file-excel class="a" -->\n', '<svg a="1"><g/></svg><svg b="2"></svg>',
     "is not one <svg> element"),
    ('<!-- drawing: file-excel class="a" -->\n', "<path/>", "is not one <svg> element"),
])
def test_a_faulty_drawing_stops_the_build_naming_its_place(tmp_path, page, drawing, message):
    pieces_dir, page_path = write(tmp_path, {}, page)
    drawings = tmp_path / "drawings"
    drawings.mkdir()
    (drawings / "file-excel.svg").write_text(drawing, encoding="utf-8")
    output = tmp_path / "out" / "page.html"
    for folder in [[drawings], []]:
        run = subprocess.run([sys.executable, SCRIPT, pieces_dir, page_path, output, *folder],
                             capture_output=True, text=True)
        assert run.returncode != 0
        expected = message if folder or "written" in message else "no drawing"
        assert expected in run.stderr, run.stderr
        assert not output.exists()
