"""A package whose compressed data is broken, or whose checksum is wrong, is the sender's fault:
the preview and the import answer 400 with a clear text, write nothing and leave no staging
folder behind."""
import struct
import zipfile
import zlib
import io

import pytest

from report_setup import make_sales_db
from transfer_setup import config_xml, dataset, make_package, module_site, sqlite_source

site = module_site("damaged")


def package(tmp_path):
    sales = tmp_path / "s.db"
    make_sales_db(sales)
    sources = [sqlite_source(f"Région {i}", str(sales)) for i in range(40)]
    sets = [dataset(f"set {i}", f"Région {i}", f"SELECT '{i}' AS n, NULL AS blank") for i in range(40)]
    template = ("{% set_0 %}\n" + "Zürich, \"quoted\", 00:00:00\n" * 400).encode()
    return make_package([("config.xml", config_xml(sources, sets)),
                         ("templates/list.txt", template)])


def data_range(data, name):
    """Where the compressed bytes of entry `name` lie, and its two CRC fields."""
    info = zipfile.ZipFile(io.BytesIO(data)).getinfo(name)
    name_len, extra_len = struct.unpack("<HH", data[info.header_offset + 26:info.header_offset + 30])
    start = info.header_offset + 30 + name_len + extra_len
    central = next(i for i in range(len(data)) if data.startswith(b"PK\x01\x02", i) and
                   data[i + 46:i + 46 + len(name)] == name.encode())
    return start, start + info.compress_size, (info.header_offset + 14, central + 16)


def inflates(raw):
    try:
        zlib.decompressobj(-15).decompress(raw)
        return True
    except zlib.error:
        return False


def invalid_block(data, name):
    """The first deflate block declares the reserved block type."""
    start, _, _ = data_range(data, name)
    out = bytearray(data)
    out[start] = 0xFF
    assert not inflates(bytes(out[start:data_range(data, name)[1]]))
    return bytes(out)


def flipped_middle(data, name):
    """Bytes inside the compressed stream inverted, at the first place where inflating fails."""
    start, end, _ = data_range(data, name)
    for at in range(start + (end - start) // 3, end - 4):
        out = bytearray(data)
        for i in range(at, at + 4):
            out[i] ^= 0xFF
        if not inflates(bytes(out[start:end])):
            return bytes(out)
    raise AssertionError("no flip breaks the stream")


def wrong_crc(data, name):
    """The data intact, its checksum in both headers one off."""
    _, _, fields = data_range(data, name)
    out = bytearray(data)
    crc = struct.unpack("<I", data[fields[0]:fields[0] + 4])[0]
    for at in fields:
        out[at:at + 4] = struct.pack("<I", (crc + 1) & 0xFFFFFFFF)
    return bytes(out)


def staging_folders(site):
    return [p for p in site.templates_dir.iterdir() if p.name.startswith(".tbn_import_")]


@pytest.mark.parametrize("damage", [invalid_block, flipped_middle, wrong_crc])
@pytest.mark.parametrize("entry, routes", [
    ("config.xml", ("preview", "import")),
    ("templates/list.txt", ("import",)),
])
def test_a_damaged_entry_is_refused_with_400_and_changes_nothing(site, tmp_path, damage, entry,
                                                                 routes):
    whole = package(tmp_path)
    broken = damage(whole, entry)
    assert broken != whole
    before = site.snapshot()
    for route in routes:
        for overwrite in ("1", None):
            r = (site.preview(broken) if route == "preview"
                 else site.import_package(broken, overwrite))
            assert r.status_code == 400, (route, r.status_code, r.text)
            detail = r.json()["detail"]
            assert detail.startswith("The package is damaged ("), detail
            assert "Internal server error" not in detail
            if route == "preview":
                break
    assert site.snapshot() == before
    assert staging_folders(site) == []
    # The same package undamaged goes in, so the refusal was the damage's.
    r = site.import_package(whole, "1")
    assert r.status_code == 200, r.text
    assert r.json()["stats"]["datasources"] == 40
    site.clear_demo()
