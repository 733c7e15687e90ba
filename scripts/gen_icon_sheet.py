#!/usr/bin/python3
"""Writes the icon style sheet and icon font of the pages: the pinned icon library cut to the icons
the pages use.

Usage: gen_icon_sheet.py <pyftsubset> <library sheet> <solid font> <sheet out> <font out> <font url>
                         <page source>...
Every class name of the library (`fas`, `fa-home`, `fa-3x`, ...) that a page source names keeps
the library's rules for it; rules for any other class, the library's font faces and its animations
are left out, and one font face names the solid font cut to the glyphs the kept rules show. A
class name that the library lacks stops the build, naming the file that uses it. Both outputs are
replaced whole or not at all.
"""
import os
import re
import subprocess
import sys
from pathlib import Path

# The class names of the library as pages write them (`fa`, `fas`, `far`, `fab`, `fa-...`), in
# quotes: class attributes and script strings, not the words of comments.
QUOTED = re.compile(r"\"([^\"\n]*)\"|'([^'\n]*)'")
CLASS = re.compile(r"(?<![\w-])fa[srb]?(?:-[a-z0-9]+)*(?![\w-])")
SELECTOR_CLASS = re.compile(r"\.(fa[srb]?(?:-[a-z0-9]+)*)(?![\w-])")
CONTENT = re.compile(r'content:"((?:[^"\\]|\\.)*)"')
ESCAPE = re.compile(r"\\([0-9a-fA-F]{1,6}) ?|\\(.)")
# The one font face the cut sheet keeps: the library's solid style, drawn only once loaded, as
# the library draws it.
FONT_FACE = ('@font-face{font-family:"Font Awesome 6 Free";font-style:normal;font-weight:900;'
             'font-display:block;src:url(%s) format("woff2")}')


class SheetError(Exception):
    pass


def blocks(text):
    """The top-level blocks of a minified style sheet as (prelude, body) pairs."""
    out, at = [], 0
    while True:
        start = text.find("{", at)
        if start == -1:
            if text[at:].strip():
                raise SheetError(f"text after the last rule: {text[at:at + 40]!r}")
            return out
        depth, end = 1, start + 1
        while depth:
            if end == len(text):
                raise SheetError("a rule is not closed")
            depth += {"{": 1, "}": -1}.get(text[end], 0)
            end += 1
        out.append((text[at:start].strip(), text[start + 1:end - 1]))
        at = end


def used_classes(sources):
    used = {}
    for source in sources:
        for quoted in QUOTED.finditer(Path(source).read_text(encoding="utf-8")):
            for name in CLASS.findall(quoted.group(0)):
                used.setdefault(name, source)
    return used


def cut(sheet, used):
    """The rules of `sheet` that apply to the classes in `used`, and the characters they show."""
    licence = re.match(r"\s*(/\*!.*?\*/)", sheet, re.S)
    body = sheet[licence.end():] if licence else sheet
    kept, shown, known = [], set(), set()

    def keep(prelude, rules):
        selectors = [s for s in prelude.split(",")
                     if all(name in used for name in SELECTOR_CLASS.findall(s))]
        known.update(SELECTOR_CLASS.findall(prelude))
        if not selectors:
            return None
        for content in CONTENT.findall(rules):
            shown.update(ESCAPE.sub(lambda m: chr(int(m.group(1), 16)) if m.group(1) else m.group(2),
                                    content))
        return ",".join(selectors) + "{" + rules + "}"

    for prelude, rules in blocks(body):
        if prelude.startswith("@font-face"):
            continue
        if prelude.startswith(("@keyframes", "@-webkit-keyframes")):
            if prelude.split()[-1] in used:
                kept.append(prelude + "{" + rules + "}")
            continue
        if prelude.startswith("@media"):
            inner = [r for r in (keep(p, b) for p, b in blocks(rules)) if r]
            if inner:
                kept.append(prelude + "{" + "".join(inner) + "}")
            continue
        if prelude.startswith("@"):
            raise SheetError(f"unexpected rule {prelude[:40]!r}")
        rule = keep(prelude, rules)
        if rule:
            kept.append(rule)
    unknown = sorted(set(used) - known)
    if unknown:
        raise SheetError("no such icon class: " +
                         ", ".join(f"{name} (in {used[name]})" for name in unknown))
    return (licence.group(1) + "\n" if licence else ""), "".join(kept), shown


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
        licence, rules, shown = cut(Path(sheet).read_text(encoding="utf-8"), used_classes(sources))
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
