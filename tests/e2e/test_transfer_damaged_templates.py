"""A template in a package gets the upload's entry check: an entry the marker scan never reads
(a theme with a wrong checksum, a picture whose compressed data is cut short) refuses the
import as it refuses the upload, naming the entry, and nothing is written."""
import io
import struct
import sys
import zipfile
from pathlib import Path

import pytest

from report_setup import docx_bytes, upload, vfill_workbook
from transfer_setup import make_package, module_site

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "fixtures" / "fidelity"))
import make_fidelity_fixtures as fixtures  # noqa: E402

site = module_site("damaged_templates")


def workbook():
    return vfill_workbook("ventes « Zürich »")


def with_media(data):
    """The package with a compressible picture-sized entry that no marker scan reads."""
    src = zipfile.ZipFile(io.BytesIO(data))
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as z:
        for info in src.infolist():
            z.writestr(info, src.read(info.filename))
        z.writestr("xl/media/image1.png", b"\x89PNG\r\n\x1a\n" + b"pixels " * 4000)
    return out.getvalue()


def cut_stream(data, name):
    """The deflate stream of `name` ended half way: the rest of its bytes zeroed."""
    info = zipfile.ZipFile(io.BytesIO(data)).getinfo(name)
    name_len, extra_len = struct.unpack_from("<HH", data, info.header_offset + 26)
    start = info.header_offset + 30 + name_len + extra_len
    out = bytearray(data)
    half = start + info.compress_size // 2
    out[half:start + info.compress_size] = b"\0" * (start + info.compress_size - half)
    return bytes(out)


CASES = [
    ("sales.xlsx", workbook, lambda d: fixtures._with_bad_crc(d, "xl/theme/theme1.xml"),
     "xl/theme/theme1.xml"),
    ("letter.docx", docx_bytes, lambda d: fixtures._with_bad_crc(d, "word/theme/theme1.xml"),
     "word/theme/theme1.xml"),
    ("pictures.xlsx", lambda: with_media(workbook()),
     lambda d: cut_stream(d, "xl/media/image1.png"), "xl/media/image1.png"),
]


def staging_folders(site):
    return [p for p in site.templates_dir.iterdir() if p.name.startswith(".tbn_import_")]


@pytest.mark.parametrize("file_name, build, damage, entry", CASES,
                         ids=[c[0] for c in CASES])
def test_an_import_refuses_a_template_with_a_damaged_entry_as_the_upload_does(
        site, file_name, build, damage, entry):
    whole = build()
    broken = damage(whole)
    assert broken != whole
    # The upload's refusal, which the import must match.
    r = upload(site.srv, site.admin, "damaged", file_name, broken)
    assert r.status_code == 400, r.text
    refusal = r.json()["detail"]
    assert f"entry '{entry}'" in refusal, refusal
    site.clear_demo()
    # A template of that name already stored, so that an overwrite has something to replace.
    r = site.import_package(make_package([("templates/" + file_name, whole)]))
    assert r.status_code == 200, r.text
    before = site.snapshot()
    for overwrite in (None, "1"):
        r = site.import_package(make_package([("templates/" + file_name, broken),
                                              ("templates/fresh " + file_name, broken)]),
                                overwrite)
        assert r.status_code == 400, (overwrite, r.text)
        detail = r.json()["detail"]
        assert file_name in detail and refusal in detail, (detail, refusal)
        assert site.snapshot() == before
        assert staging_folders(site) == []
    # Alone and fresh, the damaged file is refused too and leaves no row nor file.
    site.clear_demo()
    r = site.import_package(make_package([("templates/" + file_name, broken)]))
    assert r.status_code == 400, r.text
    assert site.db.execute("SELECT COUNT(*) FROM report_templates").fetchone() == (0,)
    assert list(site.templates_dir.iterdir()) == []
    site.clear_demo()
