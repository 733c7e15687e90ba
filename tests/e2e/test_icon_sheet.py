"""How the build cuts the icon library to the pages' icons: the rules kept for the classes the
pages name in quotes, the one font face, the font's glyphs, and the faults that stop the build.
The served sheet and font against the pages: test_static_caching.py."""
import shutil
import subprocess
import sys

from fontTools.ttLib import TTFont

from conftest import ROOT

SCRIPT = ROOT / "scripts" / "gen_icon_sheet.py"
SOLID = ROOT / "web/node_modules/@fortawesome/fontawesome-free/webfonts/fa-solid-900.ttf"
LICENCE = "/*!\n * Library 1.0 - licence\n */"
SHEET = (LICENCE + "\n"
         '.fa{font-family:var(--fa-style-family,"F")}.fa,.fab,.fas{display:inline-block;line-height:1}'
         ".fa-2x{font-size:2em}.fa-spin{animation-name:fa-spin}"
         '@font-face{font-family:"Font Awesome 6 Free";font-weight:900;src:url(../webfonts/x.woff2)}'
         "@keyframes fa-spin{0%{transform:rotate(0deg)}to{transform:rotate(1turn)}}"
         "@keyframes fa-beat{0%{opacity:1}}"
         "@media (prefers-reduced-motion:reduce){.fa-spin{animation:none}.fa-beat{animation:none}}"
         '.fa-home:before,.fa-house:before{content:"\\f015"}.fa-user:before{content:"\\f007"}'
         ".sr-only{position:absolute}:host,:root{--fa-font:900}")
PAGE = '<i class="fas fa-home fa-2x" aria-hidden="true"></i>\n'
# A class in a script's string counts, one in a comment's words does not.
SCRIPT_SOURCE = "// as far as fa-user goes\nicon('fa-spin');\n"


def cut(tmp_path, sources):
    (tmp_path / "all.css").write_text(SHEET, encoding="utf-8")
    paths = []
    for number, text in enumerate(sources):
        path = tmp_path / f"source{number}.html"
        path.write_text(text, encoding="utf-8")
        paths.append(path)
    sheet, font = tmp_path / "out" / "icons.css", tmp_path / "out" / "icons.woff2"
    run = subprocess.run([sys.executable, SCRIPT, shutil.which("pyftsubset"), tmp_path / "all.css",
                          SOLID, sheet, font, "/static/icons.woff2", *paths],
                         capture_output=True, text=True)
    return run, sheet, font


def test_the_sheet_keeps_the_rules_of_the_named_classes_and_one_font_face(tmp_path):
    run, sheet, font = cut(tmp_path, [PAGE, SCRIPT_SOURCE])
    assert run.returncode == 0, run.stderr
    assert sheet.read_text(encoding="utf-8") == (
        LICENCE + "\n"
        '@font-face{font-family:"Font Awesome 6 Free";font-style:normal;font-weight:900;'
        'font-display:block;src:url(/static/icons.woff2) format("woff2")}'
        ".fas{display:inline-block;line-height:1}.fa-2x{font-size:2em}"
        ".fa-spin{animation-name:fa-spin}"
        "@keyframes fa-spin{0%{transform:rotate(0deg)}to{transform:rotate(1turn)}}"
        "@media (prefers-reduced-motion:reduce){.fa-spin{animation:none}}"
        '.fa-home:before{content:"\\f015"}:host,:root{--fa-font:900}\n')


def test_the_font_holds_the_shown_glyphs_and_the_librarys_ascii_ones(tmp_path):
    run, _, font = cut(tmp_path, [PAGE, SCRIPT_SOURCE])
    assert run.returncode == 0, run.stderr
    whole = TTFont(SOLID)
    ascii_glyphs = {code for code in whole.getBestCmap() if 0x20 <= code < 0x7F}
    made = TTFont(font)
    assert made.flavor == "woff2"
    assert set(made.getBestCmap()) == {0xF015} | ascii_glyphs
    # The house is drawn as the whole font draws it.
    glyph = made.getBestCmap()[0xF015]
    assert made["glyf"][glyph].getCoordinates(made["glyf"])[0] == \
        whole["glyf"][whole.getBestCmap()[0xF015]].getCoordinates(whole["glyf"])[0]
    # The same sources give the same bytes.
    first = font.read_bytes()
    assert cut(tmp_path, [PAGE, SCRIPT_SOURCE])[0].returncode == 0
    assert font.read_bytes() == first


def test_a_class_the_library_lacks_stops_the_build_naming_its_file(tmp_path):
    run, sheet, font = cut(tmp_path, [PAGE, '<i class="fas fa-hom"></i>\n'])
    assert run.returncode != 0
    assert "no such icon class: fa-hom (in " in run.stderr and "source1.html" in run.stderr
    assert not sheet.exists() and not font.exists()
