#!/usr/bin/python3
"""Joins the source files of one page script into the script the server hands out.

Usage: join_scripts.py <output.js> <source.js>...
The files are joined in the order given, after a line that names them; each stands as written,
so a file loads alone as well as joined. The output is replaced whole or not at all.
"""
import os
import sys
import textwrap
from pathlib import Path


def main():
    output, sources = Path(sys.argv[1]), [Path(s) for s in sys.argv[2:]]
    if not sources:
        sys.exit("join_scripts.py: no source files")
    folder = sources[0].parent
    names = textwrap.wrap(", ".join(s.name for s in sources) + ".", 96)
    header = [f"// Joined at build time from the files of web/{folder.parent.name}/{folder.name}/:"]
    parts = ["\n".join(header + ["// " + line for line in names]) + "\n"]
    for source in sources:
        text = source.read_text(encoding="utf-8")
        parts.append(text if text.endswith("\n") else text + "\n")
    output.parent.mkdir(parents=True, exist_ok=True)
    partial = output.with_name(output.name + ".part")
    partial.write_text("\n".join(parts), encoding="utf-8")
    os.replace(partial, output)


if __name__ == "__main__":
    main()
