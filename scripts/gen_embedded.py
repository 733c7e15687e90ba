#!/usr/bin/python3
"""Writes the C++ source that builds the server's built-in files into the program.

Usage: gen_embedded.py <manifest> <output.cpp>
Each manifest line is "folder<TAB>name<TAB>path". The bytes are pulled in with the assembler's
.incbin; each folder becomes a table sorted by name in byte order, which the lookups bisect.
A digest of every file goes into the source so that a compiler cache never reuses an object
built from older bytes.
Each file carries a digest of its bytes (its entity tag). The project's own pages, scripts and
style sheets are built in with the built-in files they name versioned by those tags
(asset_versions.py), written into files beside the output. The text files of the two asset folders
are also gzip-compressed here, once, into files beside the output, and built in beside the plain
bytes, so that no answer compresses anything.
"""
import gzip
import hashlib
import sys
from pathlib import Path

from asset_versions import VersionError, entity_tag, versioned

FOLDERS = ["English", "Shared", "Translations", "Privacy", "AppPackage", "Image", "Demo"]
# The folders the static-file and page routes serve, and which of their files are text.
SERVED_FOLDERS = {"English", "Shared"}
TEXT_ENDINGS = (".html", ".js", ".css", ".svg", ".json", ".map")
# The files whose references to other built-in files are versioned: the project's own, not the
# pinned libraries.
VERSIONED_ENDINGS = (".html", ".js", ".css")
PINNED_FOLDER = "node_modules"


def read_manifest(path):
    entries = {folder: {} for folder in FOLDERS}
    for number, line in enumerate(Path(path).read_text(encoding="utf-8").splitlines(), 1):
        if not line:
            continue
        folder, name, source = line.split("\t")
        if folder not in entries:
            sys.exit(f"{path}:{number}: unknown folder {folder}")
        if name in entries[folder]:
            sys.exit(f"{path}:{number}: {name} is built into {folder} twice")
        if not Path(source).is_file():
            sys.exit(f"built-in file {name} is missing: {source} "
                     "(the browser libraries come from `npm ci` in web/, run scripts/setup)")
        entries[folder][name] = source
    return entries


def c_string(text):
    out = []
    for byte in text.encode("utf-8"):
        ch = chr(byte)
        if ch in '"\\':
            out.append("\\" + ch)
        elif 0x20 <= byte < 0x7F:
            out.append(ch)
        else:
            out.append(f"\\{byte:03o}")
    return '"' + "".join(out) + '"'


def gzip_form(folder, name, data):
    """The gzip form worth sending instead of `data`, or None."""
    if folder not in SERVED_FOLDERS or not name.lower().endswith(TEXT_ENDINGS):
        return None
    # mtime 0 keeps the bytes the same from build to build.
    packed = gzip.compress(data, compresslevel=9, mtime=0)
    return packed if len(packed) < len(data) else None


def write_if_changed(path, data):
    if not path.exists() or path.read_bytes() != data:
        path.write_bytes(data)


def versioned_sources(entries, out_dir):
    """The sources of the served files whose references were versioned, by folder and name: each
    one a file in `out_dir` holding the versioned bytes."""
    served, origin = {}, {}
    # The English folder answers first (the combined asset lookup), so its copy is the served one.
    for folder in ["English", "Shared"]:
        for name, source in entries[folder].items():
            if name not in served:
                served[name] = Path(source).read_bytes()
                origin[name] = (folder, source)
    own = {name for name, (_, source) in origin.items()
           if name.endswith(VERSIONED_ENDINGS) and PINNED_FOLDER not in Path(source).parts}
    try:
        final = versioned(served, own)
    except VersionError as error:
        sys.exit(f"gen_embedded.py: {error}")
    sources = {folder: {} for folder in FOLDERS}
    for name, data in final.items():
        folder = origin[name][0]
        path = out_dir / folder / name
        path.parent.mkdir(parents=True, exist_ok=True)
        write_if_changed(path, data)
        sources[folder][name] = path.resolve()
    return sources


def main():
    manifest, output = sys.argv[1], sys.argv[2]
    entries = read_manifest(manifest)
    rewritten = versioned_sources(entries, Path(output).parent / "embedded_versioned")
    packed_dir = Path(output).parent / "embedded_gzip"
    packed_dir.mkdir(parents=True, exist_ok=True)
    digest = hashlib.sha256()
    asm, externs, tables = [], [], []
    index = 0

    def embed(source, size):
        nonlocal index
        symbol = f"tbn_embedded_{index}"
        index += 1
        asm.append(f'    .globl {symbol}\n    .hidden {symbol}\n    .balign 16\n'
                   f'{symbol}:\n    .incbin {c_string(str(source))}\n')
        externs.append(f'extern "C" const char {symbol}[];')
        return f"{{{symbol}, {size}}}"

    for folder in FOLDERS:
        rows = []
        # Python orders str by code point, which is UTF-8 byte order.
        for name in sorted(entries[folder]):
            source = rewritten[folder].get(name, entries[folder][name])
            data = Path(source).read_bytes()
            tag = entity_tag(data)
            digest.update(name.encode() + b"\0" + hashlib.sha256(data).digest())
            plain = embed(source, len(data))
            packed = gzip_form(folder, name, data)
            if packed is None:
                packed_view = "{}"
            else:
                digest.update(hashlib.sha256(packed).digest())
                packed_path = packed_dir / f"{tag}.gz"
                write_if_changed(packed_path, packed)
                packed_view = embed(packed_path.resolve(), len(packed))
            rows.append(f"    {{{c_string(name)}, {plain}, {packed_view}, \"{tag}\"}},")
        if rows:
            tables.append(f"constexpr EmbeddedFile k{folder}[] = {{\n" + "\n".join(rows) + "\n};")
            body = f"k{folder}"
        else:
            body = "{}"
        tables.append(f"std::span<const EmbeddedFile> {folder.lower()}_table() {{ "
                      f"return {body}; }}")
    source = [
        "// Generated by scripts/gen_embedded.py from the build's manifest; do not edit.",
        '#include "assets/embedded_tables.h"',
        "",
        "asm(R\"(",
        '    .section .rodata.tbn_embedded,"a",@progbits',
        *asm,
        "    .text",
        ")\");",
        "",
        *externs,
        "",
        "namespace tbn::assets::generated {",
        "",
        f'[[maybe_unused]] constexpr char kContentDigest[] = "{digest.hexdigest()}";',
        "",
        *tables,
        "",
        "}  // namespace tbn::assets::generated",
        "",
    ]
    text = "\n".join(source)
    out = Path(output)
    if not out.exists() or out.read_text(encoding="utf-8") != text:
        out.write_text(text, encoding="utf-8")


if __name__ == "__main__":
    main()
