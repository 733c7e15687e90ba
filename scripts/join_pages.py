#!/usr/bin/python3
"""Writes a page the server hands out from its file and the shared pieces it takes in.

Usage: join_pages.py <pieces folder> <page.html> <output.html> [<drawings folder>]
A line that reads exactly `<!-- include: NAME -->`, or `<!-- include: NAME key="value" ... -->`,
stands for the piece NAME.html of the pieces folder, each `{{key}}` in it replaced by its value.
A piece may include other pieces. `<!-- drawing: NAME class="..." -->`, anywhere in a line, stands
for the drawing NAME.svg of the drawings folder drawn inline as an icon of the text's size and
colour, so that a page showing one icon needs no icon font. A missing piece or drawing, a value
the piece does not use, a `{{key}}` left without a value or a piece that includes itself stop the
build with the place named. The output is replaced whole or not at all.
"""
import os
import re
import sys
from pathlib import Path

INCLUDE = re.compile(r'<!-- include: ([a-z_]+)((?: [a-z_]+="[^"]*")*) -->\n?')
VALUE = re.compile(r' ([a-z_]+)="([^"]*)"')
SLOT = re.compile(r"\{\{([a-z_]+)\}\}")
DRAWING = re.compile(r'<!-- drawing: ([a-z0-9-]+) class="([a-z0-9 -]*)" -->')
SVG = re.compile(r"<svg ([^>]*)>((?:(?!</?svg[\s>]).)*)</svg>\s*", re.S)
# As the icon font sets its glyphs: one text height, on the text's baseline less its descent.
DRAWING_STYLE = "height:1em;overflow:visible;vertical-align:-.125em"


class PageError(Exception):
    pass


def piece(folder, name, values, where, within, drawings):
    path = Path(folder) / f"{name}.html"
    if not path.is_file():
        raise PageError(f"{where}: no shared piece {name!r} ({path} is missing)")
    if name in within:
        raise PageError(f"{where}: piece {name!r} includes itself")
    text = path.read_text(encoding="utf-8")
    wanted = set(SLOT.findall(text))
    if wanted != set(values):
        missing = ", ".join(sorted(wanted - set(values))) or "none"
        unused = ", ".join(sorted(set(values) - wanted)) or "none"
        raise PageError(f"{where}: piece {name!r} wants values for {missing}; unused: {unused}")
    # A piece's values reach the pieces it includes through its own include lines.
    text = SLOT.sub(lambda m: values[m.group(1)], text)
    return expand(folder, path, text, within | {name}, drawings)


def drawing(drawings, name, classes, where):
    path = Path(drawings) / f"{name}.svg" if drawings else None
    if path is None or not path.is_file():
        raise PageError(f"{where}: no drawing {name!r} ({path or 'no drawings folder'})")
    found = SVG.fullmatch(path.read_text(encoding="utf-8"))
    if not found:
        raise PageError(f"{where}: {path} is not one <svg> element")
    return (f'<svg {found.group(1)} class="{classes}" fill="currentColor" aria-hidden="true" '
            f'focusable="false" style="{DRAWING_STYLE}">{found.group(2)}</svg>')


def expand(folder, source, text, within, drawings):
    out = []
    for number, line in enumerate(text.splitlines(True), 1):
        where = f"{source}:{number}"
        if "<!-- drawing" in line:
            line = DRAWING.sub(lambda m: drawing(drawings, m.group(1), m.group(2), where), line)
            if "<!-- drawing" in line:
                raise PageError(f"{where}: a drawing is written "
                                '<!-- drawing: name class="classes" -->')
        if "<!-- include" not in line:
            out.append(line)
            continue
        found = INCLUDE.fullmatch(line)
        if not found:
            raise PageError(f"{where}: an include stands alone on its line as "
                            '<!-- include: name key="value" -->')
        values = dict(VALUE.findall(found.group(2)))
        if len(values) != found.group(2).count('="'):
            raise PageError(f"{where}: a value is given twice")
        out.append(piece(folder, found.group(1), values, where, within, drawings))
    return "".join(out)


def join(folder, page, drawings=None):
    """The bytes of `page` with each include line replaced by its piece and each drawing drawn."""
    text = Path(page).read_text(encoding="utf-8")
    return expand(folder, page, text, frozenset(), drawings).encode("utf-8")


def main():
    if len(sys.argv) not in (4, 5):
        sys.exit(__doc__)
    folder, page, output = sys.argv[1], sys.argv[2], Path(sys.argv[3])
    drawings = sys.argv[4] if len(sys.argv) == 5 else None
    try:
        data = join(folder, page, drawings)
    except PageError as error:
        sys.exit(f"join_pages.py: {error}")
    output.parent.mkdir(parents=True, exist_ok=True)
    partial = output.with_name(output.name + ".part")
    partial.write_bytes(data)
    os.replace(partial, output)


if __name__ == "__main__":
    main()
