#!/usr/bin/python3
"""Writes the icon style sheet and icon font of the pages: the pinned icon library cut to the icons
the pages use.

Usage: gen_icon_sheet.py <pyftsubset> <library sheet> <solid font> <sheet out> <font out> <font url>
                         <page source>...
The library's rules for the classes that the page sources name (`fas`, `fa-home`, `fa-3x`, ...)
are kept (sheet_rules.py); its font faces and the rules for any other class are left out, and one
font face names the solid font cut to the glyphs the kept rules show. A class of the library's
form (`fa-...`) that it lacks stops the build, naming the file that uses it. Both outputs are
replaced whole or not at all.
"""
import os
import re
import subprocess
import sys
from pathlib import Path

from sheet_rules import SELECTOR_CLASS, SheetError, cut, quoted_words

# The class names of the library: `fa`, `fas`, `far`, `fab`, `fa-...`.
CLASS = re.compile(r"fa[srb]?(?:-[a-z0-9]+)*")
CONTENT = re.compile(r'content:"((?:[^"\\]|\\.)*)"')
ESCAPE = re.compile(r"\\([0-9a-fA-F]{1,6}) ?|\\(.)")
# The one font face the cut sheet keeps: the library's solid style, drawn only once loaded, as
# the library draws it.
FONT_FACE = ('@font-face{font-family:"Font Awesome 6 Free";font-style:normal;font-weight:900;'
             'font-display:block;src:url(%s) format("woff2")}')


def icon_sheet(sheet, sources):
    """The rules of `sheet` for the library's classes that `sources` name, and the characters
    those rules show."""
    words = quoted_words(sources)
    used = {word: source for word, source in words.items() if CLASS.fullmatch(word)}
    unknown = sorted(set(used) - set(SELECTOR_CLASS.findall(sheet)))
    if unknown:
        raise SheetError("no such icon class: " +
                         ", ".join(f"{name} (in {used[name]})" for name in unknown))
    licence = re.match(r"\s*(/\*!.*?\*/)\s*", sheet, re.S)
    rules = cut(sheet[licence.end():] if licence else sheet, words, dropped=("@font-face",))
    shown = set()
    for content in CONTENT.findall(rules):
        shown.update(ESCAPE.sub(lambda m: chr(int(m.group(1), 16)) if m.group(1) else m.group(2),
                                content))
    return (licence.group(1) + "\n" if licence else ""), rules, shown


def replace(path, data):
    path.parent.mkdir(parents=True, exist_ok=True)
    partial = path.with_name(path.name + ".part")
    partial.write_bytes(data)
    os.replace(partial, path)


def main():
    if len(sys.argv) < 8:
        sys.exit(__doc__)
    subsetter, sheet, font, sheet_out, font_out, font_url = sys.argv[1:7]
    sources = sys.argv[7:]
    try:
        licence, rules, shown = icon_sheet(Path(sheet).read_text(encoding="utf-8"), sources)
    except SheetError as error:
        sys.exit(f"gen_icon_sheet.py: {error}")
    if not shown:
        sys.exit("gen_icon_sheet.py: the pages show no icon")
    font_out = Path(font_out)
    font_out.parent.mkdir(parents=True, exist_ok=True)
    partial = font_out.with_name(font_out.name + ".part")
    # The library's ASCII glyphs stay as well: the font renderer measures its Latin letters to
    # place the strokes of any ASCII glyph (the "+" of fa-plus), which without them lands a pixel
    # apart from where the whole font draws it.
    unicodes = ",".join(f"U+{ord(ch):04X}" for ch in sorted(shown)) + ",U+0020-007E"
    # The font's own time stamp is kept, so the same sources give the same bytes.
    if subprocess.run([subsetter, font, f"--unicodes={unicodes}", "--flavor=woff2",
                       f"--output-file={partial}"]).returncode != 0:
        sys.exit(f"gen_icon_sheet.py: {subsetter} could not cut {font}")
    os.replace(partial, font_out)
    replace(Path(sheet_out), (licence + FONT_FACE % font_url + rules + "\n").encode("utf-8"))


if __name__ == "__main__":
    main()
