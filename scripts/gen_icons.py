#!/usr/bin/python3
"""Writes the built-in icons from the pinned @mdi/svg drawings named by web/icons/mapping.tsv.

Usage: gen_icons.py <mapping.tsv> <@mdi/svg folder> <output folder>
Each icon is reduced to one form: view box "0 0 24 24", fill="currentColor", one path.
"""
import re
import sys
import xml.etree.ElementTree as ET
from pathlib import Path

SVG = "{http://www.w3.org/2000/svg}"


def path_data(drawing):
    root = ET.parse(drawing).getroot()
    if root.get("viewBox") != "0 0 24 24":
        sys.exit(f"{drawing}: view box is not 0 0 24 24")
    paths = root.findall(f".//{SVG}path")
    if len(paths) != 1 or not re.fullmatch(r"[0-9A-Za-z.,\- ]+", paths[0].get("d", "")):
        sys.exit(f"{drawing}: not a single plain path")
    return paths[0].get("d")


def main():
    mapping, drawings, output = Path(sys.argv[1]), Path(sys.argv[2]), Path(sys.argv[3])
    output.mkdir(parents=True, exist_ok=True)
    for line in mapping.read_text(encoding="utf-8").splitlines():
        if not line or line.startswith("#"):
            continue
        name, drawing = line.split("\t")
        d = path_data(drawings / f"{drawing}.svg")
        (output / f"{name}.svg").write_text(
            '<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24" fill="currentColor">'
            f'<path d="{d}"/></svg>\n', encoding="utf-8")


if __name__ == "__main__":
    main()
