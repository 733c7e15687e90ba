#!/usr/bin/python3
"""Writes the pages' copy of a pinned style sheet cut to the classes the pages can use.

Usage: gen_page_sheet.py <sheet> <sheet out> <source>...
The sources are the pages, their pieces and scripts and the library scripts that add classes of
their own (Bootstrap's `show`, `modal-open`, ...): a class that none of their quoted strings names
can never be set, so its rules are left out (sheet_rules.py). The output is replaced whole or not
at all.
"""
import os
import sys
from pathlib import Path

from sheet_rules import SheetError, cut, quoted_words


def main():
    if len(sys.argv) < 4:
        sys.exit(__doc__)
    sheet, output, sources = sys.argv[1], Path(sys.argv[2]), sys.argv[3:]
    try:
        text = cut(Path(sheet).read_text(encoding="utf-8"), quoted_words(sources))
    except SheetError as error:
        sys.exit(f"gen_page_sheet.py: {sheet}: {error}")
    output.parent.mkdir(parents=True, exist_ok=True)
    partial = output.with_name(output.name + ".part")
    partial.write_text(text + "\n", encoding="utf-8")
    os.replace(partial, output)


if __name__ == "__main__":
    main()
