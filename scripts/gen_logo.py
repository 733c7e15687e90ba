#!/usr/bin/python3
"""Draws the server's 256 x 256 logo (a white sheet with a table grid on the brand blue) as PNG.

Usage: gen_logo.py <output.png>
The image is padded with a text chunk to the size of 1,102 bytes that the built-in image has.
"""
import struct
import sys
import zlib

SIZE = 256
TARGET_BYTES = 1102
BLUE, WHITE, GRID = (0x44, 0x72, 0xC4), (0xFF, 0xFF, 0xFF), (0x9D, 0xB5, 0xE0)


def pixel(x, y):
    inside_sheet = 56 <= x < 200 and 40 <= y < 216
    if not inside_sheet:
        return BLUE
    on_grid = (x - 56) % 36 < 4 or (y - 40) % 44 < 4 or x >= 196 or y >= 212
    return GRID if on_grid else WHITE


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))


def main():
    rows = bytearray()
    for y in range(SIZE):
        rows.append(0)
        for x in range(SIZE):
            rows.extend(pixel(x, y))
    head = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", SIZE, SIZE, 8, 2, 0, 0, 0))
    data = chunk(b"IDAT", zlib.compress(bytes(rows), 9))
    end = chunk(b"IEND", b"")
    padding = TARGET_BYTES - len(head) - len(data) - len(end) - 12 - len(b"Comment\0")
    if padding < 0:
        sys.exit(f"logo drawing is {-padding} bytes over {TARGET_BYTES}")
    text = chunk(b"tEXt", b"Comment\0" + b" " * padding)
    png = head + text + data + end
    assert len(png) == TARGET_BYTES
    with open(sys.argv[1], "wb") as f:
        f.write(png)


if __name__ == "__main__":
    main()
