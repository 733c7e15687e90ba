#!/usr/bin/python3
"""Refuses a changed Chinese demo asset set; writes the stamp file when it matches.

Usage: check_demo_assets.py <asset folder> <cn checksum file> <stamp>
The Chinese set is frozen: installations made by the Chinese edition are recognised by its bytes,
so the build stops when any of its files differs from the committed checksums (sha256sum form).
"""
import hashlib
import sys
from pathlib import Path


def frozen_checksums(path):
    sums = {}
    for line in Path(path).read_text(encoding="utf-8").splitlines():
        if line.strip():
            digest, name = line.split(None, 1)
            sums[name.lstrip("*")] = digest
    return sums


def main(folder, checksum_file, stamp):
    root = Path(folder)
    chinese = {p.relative_to(root).as_posix(): p.read_bytes()
               for p in (root / "cn").rglob("*") if p.is_file()}
    frozen = frozen_checksums(checksum_file)
    if set(chinese) != set(frozen):
        sys.exit(f"demo assets: the Chinese files {sorted(chinese)} differ from the frozen list "
                 f"{sorted(frozen)}")
    for name, data in chinese.items():
        if hashlib.sha256(data).hexdigest() != frozen[name]:
            sys.exit(f"demo assets: {name} differs from its frozen checksum")
    Path(stamp).write_text("".join(f"{frozen[n]}  {n}\n" for n in sorted(frozen)),
                           encoding="utf-8")


if __name__ == "__main__":
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    main(*sys.argv[1:])
