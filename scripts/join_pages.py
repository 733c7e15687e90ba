#!/usr/bin/python3
"""Writes a page the server hands out from its file and the shared pieces it takes in.

Usage: join_pages.py <pieces folder> <page.html> <output.html>
A line that reads exactly `<!-- include: NAME -->`, or `<!-- include: NAME key="value" ... -->`,
stands for the piece NAME.html of the pieces folder, each `{{key}}` in it replaced by its value.
A piece may include other pieces. A missing piece, a value the piece does not use, a `{{key}}` left
without a value or a piece that includes itself stop the build with the place named. The output
is replaced whole or not at all.
"""
import os
import re
import sys
from pathlib import Path

INCLUDE = re.compile(r'<!-- include: ([a-z_]+)((?: [a-z_]+="[^"]*")*) -->\n?')
VALUE = re.compile(r' ([a-z_]+)="([^"]*)"')
SLOT = re.compile(r"\{\{([a-z_]+)\}\}")


class PageError(Exception):
    pass


def piece(folder, name, values, where, within):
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
    return expand(folder, path, SLOT.sub(lambda m: values[m.group(1)], text), within | {name})


def expand(folder, source, text, within):
    out = []
    for number, line in enumerate(text.splitlines(True), 1):
        where = f"{source}:{number}"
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
        out.append(piece(folder, found.group(1), values, where, within))
    return "".join(out)


def join(folder, page):
    """The bytes of `page` with each include line replaced by its piece."""
    return expand(folder, page, Path(page).read_text(encoding="utf-8"), frozenset()).encode("utf-8")


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    folder, page, output = sys.argv[1], sys.argv[2], Path(sys.argv[3])
    try:
        data = join(folder, page)
    except PageError as error:
        sys.exit(f"join_pages.py: {error}")
    output.parent.mkdir(parents=True, exist_ok=True)
    partial = output.with_name(output.name + ".part")
    partial.write_bytes(data)
    os.replace(partial, output)


if __name__ == "__main__":
    main()
