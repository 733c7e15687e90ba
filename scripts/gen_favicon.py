#!/usr/bin/python3
"""Writes the site icon: the logo PNG as the one image of an .ico file (browsers read an icon
entry that holds PNG data as it is).

Usage: gen_favicon.py <logo.png> <favicon.ico>
"""
import struct
import sys
from pathlib import Path

PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"


def main():
    source, output = Path(sys.argv[1]), Path(sys.argv[2])
    png = source.read_bytes()
    if not png.startswith(PNG_SIGNATURE) or png[12:16] != b"IHDR":
        sys.exit(f"{source} is not a PNG image")
    width, height = struct.unpack(">II", png[16:24])
    if not (0 < width <= 256 and 0 < height <= 256):
        sys.exit(f"{source}: an icon entry holds at most 256 x 256 pixels, not {width} x {height}")
    # Reserved 0, type 1 (icon), one image; its entry says 0 for 256 pixels.
    header = struct.pack("<HHH", 0, 1, 1)
    offset = len(header) + 16
    entry = struct.pack("<BBBBHHII", width % 256, height % 256, 0, 0, 1, 32, len(png), offset)
    output.write_bytes(header + entry + png)


if __name__ == "__main__":
    main()
