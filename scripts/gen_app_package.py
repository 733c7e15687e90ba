#!/usr/bin/python3
"""Writes the placeholder of the built-in companion-app package: a valid zip archive of the
package's exact size whose one text entry says that it is a placeholder.

Usage: gen_app_package.py <output.apk>
The companion app is a program of its own and is not built here. The entry is stored
uncompressed and filled with blank lines up to the size, so that the archive reads cleanly.
"""
import io
import sys
import zipfile

TARGET_BYTES = 5_216_453
ENTRY = "PLACEHOLDER.txt"
TEXT = ("This is a placeholder for the Tabulon Online companion app package.\n"
        "The companion app is not part of this repository; upload a real package as a new\n"
        "app version to offer it.\n")


def archive(content):
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w", zipfile.ZIP_STORED) as z:
        info = zipfile.ZipInfo(ENTRY, date_time=(2024, 1, 1, 0, 0, 0))
        info.create_system = 3
        info.external_attr = 0o644 << 16
        z.writestr(info, content)
    return out.getvalue()


def main():
    overhead = len(archive(b""))
    body = TEXT.encode()
    content = body + b"\n" * (TARGET_BYTES - overhead - len(body))
    data = archive(content)
    if len(data) != TARGET_BYTES or not data.startswith(b"PK"):
        sys.exit(f"placeholder package came out at {len(data)} bytes, not {TARGET_BYTES}")
    with open(sys.argv[1], "wb") as f:
        f.write(data)


if __name__ == "__main__":
    main()
