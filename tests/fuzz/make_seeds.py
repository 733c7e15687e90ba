"""Writes the starting corpus of every fuzz target into one folder per target, from the files in
tests/fixtures (a few inputs of each shape the targets read)."""
import gzip
import io
import sys
import zipfile
import zlib
from pathlib import Path

import brotli
import zstandard

FIXTURES = Path(__file__).resolve().parents[1] / "fixtures"
sys.path.insert(0, str(FIXTURES / "fidelity"))
import make_fidelity_fixtures as fidelity  # noqa: E402


def packages(suffix):
    return sorted(FIXTURES.rglob(f"*{suffix}"))


def texts():
    return [p.read_bytes() for p in sorted((FIXTURES / "text").iterdir()) if p.is_file()]


def multipart(boundary, file_name, data):
    b = boundary.encode()
    return (b"--" + b + b'\r\nContent-Disposition: form-data; name="name"\r\n\r\nSales\r\n'
            b"--" + b + b'\r\nContent-Disposition: form-data; name="file"; filename="'
            + file_name.encode() + b'"\r\nContent-Type: application/octet-stream\r\n\r\n'
            + data + b"\r\n--" + b + b"--\r\n")


def seeds():
    letter = (FIXTURES / "text" / "letter.txt").read_bytes()
    xlsx, docx = packages(".xlsx"), packages(".docx")
    yield "multipart_fuzz", [
        multipart("X", "letter.txt", letter),
        b"multipart/form-data; boundary=\"b 1\"\n" + multipart("b 1", "C:\\a\\b.txt", letter),
    ]
    plain = letter * 4
    yield "body_decoding_fuzz", [
        b"\0" + gzip.compress(plain), b"\1" + zlib.compress(plain),
        b"\1" + zlib.compress(plain)[2:-4], b"\2" + brotli.compress(plain),
        b"\3" + zstandard.ZstdCompressor().compress(plain),
        b"\4" + brotli.compress(gzip.compress(plain)),
    ]
    yield "negotiation_fuzz", [
        b"gzip, deflate, br, zstd", b"br;q=1.0, gzip;q=0.8, *;q=0.1", b"*;q=0, gzip;q=0.001",
        b'W/"abc", "d1-gz"\n"d1-gz"', b'*\n"x"', b'"a,b" , W/"c"\nW/"c"',
    ]
    archives = [p.read_bytes() for p in xlsx[:6] + docx]
    # Unicode-path fields, a bad checksum and a compound file.
    yield "zip_package_fuzz", archives + [
        fidelity.swapped_names_docx(), fidelity.agreeing_names_docx(),
        fidelity.damaged_theme_xlsx(), fidelity.encrypted_package()]
    yield "zip_writer_fuzz", archives + [b"a.xml\n<a/>\nb/c.txt\n\xe4\xb8\xad"]
    documents = []
    for path in docx:
        with zipfile.ZipFile(path) as z:
            documents.append(z.read("word/document.xml"))
    yield "docx_fill_fuzz", documents
    yield "marker_parser_fuzz", texts() + [
        b"{% sales vfill SUM FILTER(region = 'N', qty > 2) %} {%= sales.total %}",
        b"{%ds h dash ROUND(2) ADD(other.x, 'a,b')%}{% (x) zero %}",
    ]
    yield "resolve_sql_fuzz", [
        b"SELECT * FROM t WHERE name = ${name} AND id IN (${ids}) -- ${n}",
        b"SELECT '|name:string|', \"${name}\", [${x}], `${flag}` /* ${none} */ WHERE a=|n:int|",
        b"SELECT {%= n + 1 %}, $tag$ ${name} $tag$, E'\\'${name}', ${names}, ${obj}",
    ]
    config = (b"<?xml version='1.0' encoding='utf-8'?>\n<TabulonConfig><DataSource><ID>1</ID>"
              b"<Name>s</Name><Port>+5</Port><Password /></DataSource><DataSet><Name>d</Name>"
              b"<OwnerName>s</OwnerName><QuerySQL>a &amp;lt; b</QuerySQL><Params><Param><Name>p"
              b"</Name><Required>1</Required></Param></Params></DataSet></TabulonConfig>")
    yield "json_parse_fuzz", [b'{"b":1,"a":[1,{"x":null}],"a":"again"}', b"[1.5e3,-2,true,\"\\u00e9\"]",
                              b'{"aliases":{' + b",".join(b'"k%d":"v"' % i for i in range(40))
                              + b',"k3":{"n":1,"n":2}}}']
    yield "config_xml_fuzz", [config, b'[{"alias": "a", "target": "x"}]']
    yield "config_document_fuzz", [
        b'{"datasources":[{"name":"s","db_type":"sqlite","port":5.0,"password":null}],'
        b'"datasets":[{"name":"d","datasource_name":"s","params_json":[{"name":"p"}]}],'
        b'"aliases":{"a":"x","b":7}}',
        b'{"datasources":[{"name":""}]}', b'{"aliases":[1]}']
    package = io.BytesIO()
    with zipfile.ZipFile(package, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("config.xml", config)
        z.writestr("marker_aliases.json", '[{"alias": "a", "target": "x"}]')
        z.writestr("templates/r.txt", b"{% d %}")
        z.writestr("templates/../x.txt", b"x")
    yield "package_entries_fuzz", [package.getvalue()] + archives[:2]
    yield "workbook_preview_fuzz", [p.read_bytes() for p in packages(".xlsx")
                                    if p.parent.name == "preview"] + archives[:2]


def main(out):
    for target, inputs in seeds():
        folder = Path(out) / target
        folder.mkdir(parents=True, exist_ok=True)
        for i, data in enumerate(inputs):
            (folder / f"seed{i}").write_bytes(data)


if __name__ == "__main__":
    main(sys.argv[1])
