"""API answers gzip-compressed for a client that asks and plain for one that does not, decoding to
the same bytes, with Vary: Accept-Encoding on both forms of a compressible answer; the run answer
of a large report compressed as it is sent, its first chunk readable before the end arrives."""
import gzip
import http.client
import io
import json
import sqlite3
import zlib

import openpyxl
import pytest

from report_setup import account, create_source, upload
from wire_answers import WireReader, send_request

ROWS, COLS = 3000, 8
ASKS = ["gzip", "gzip, deflate, br, zstd", "br;q=1.0, gzip;q=0.5", "*", "GZIP"]
REFUSALS = ["identity", "br, deflate", "gzip;q=0", "*;q=0"]


def cell(row, col):
    """Values as real sheets hold them: accents, quotes, blanks, NULLs and numbers."""
    return [row, f'Zoë "{row}"', None, "", f"O'Brien, Ltd {row}", row * 1.25,
            "Ärger\ttab" if row % 3 else None, f"r{row}c{col}"][col]


@pytest.fixture(scope="module")
def site(srv, db, tmp_path_factory):
    headers = account(srv, db, "admin")["headers"]
    data = tmp_path_factory.mktemp("compression") / "rows.db"
    connection = sqlite3.connect(data)
    columns = ", ".join(f"c{c}" for c in range(COLS))
    connection.execute(f"CREATE TABLE big ({columns})")
    connection.executemany(f"INSERT INTO big VALUES ({', '.join('?' * COLS)})",
                           ([cell(r, c) for c in range(COLS)] for r in range(ROWS)))
    connection.commit()
    connection.close()
    create_source(srv, headers, "rows", data, {"big": "SELECT * FROM big"})
    book = openpyxl.Workbook()
    sheet = book.active
    sheet.append([f"Column {c}" for c in range(COLS)])
    sheet["A2"] = "{% big vfill %}"
    out = io.BytesIO()
    book.save(out)
    r = upload(srv, headers, "Wide rows", "rows.xlsx", out.getvalue(), timeout=120)
    assert r.status_code == 200, r.text
    return srv, headers, r.json()["data"]["id"]


def fetch(srv, path, headers):
    """One request exactly as written: http.client adds no Accept-Encoding and decodes nothing."""
    connection = http.client.HTTPConnection("127.0.0.1", srv.port, timeout=60)
    try:
        connection.request("GET", path, headers=headers)
        answer = connection.getresponse()
        return answer.status, {k.lower(): v for k, v in answer.getheaders()}, answer.read()
    finally:
        connection.close()


@pytest.mark.parametrize("path,compressible", [
    ("/api/templates", True),  # the demo templates and this test's: several kB
    ("/api/datasets", True),
    ("/api/i18n/en", True),  # no token needed
    ("/api/auth/me", False),  # a few hundred bytes stay plain
    ("/api/templates/999999", False),  # a small 404
])
def test_an_answer_is_gzip_when_asked_and_plain_when_not(site, path, compressible):
    srv, headers, _ = site
    status, plain_headers, plain = fetch(srv, path, headers)
    assert plain and "content-encoding" not in plain_headers
    assert int(plain_headers["content-length"]) == len(plain)
    assert plain_headers.get("vary") == ("Accept-Encoding" if compressible else None)
    json.loads(plain)
    for accept in ASKS:
        asked_status, asked, body = fetch(srv, path, {**headers, "Accept-Encoding": accept})
        assert asked_status == status, accept
        assert asked["content-type"] == plain_headers["content-type"]
        assert not {"etag", "cache-control"} & set(asked)
        if not compressible:
            assert (body, "content-encoding" in asked, "vary" in asked) == (plain, False, False)
            continue
        assert (asked["content-encoding"], asked["vary"]) == ("gzip", "Accept-Encoding"), accept
        assert int(asked["content-length"]) == len(body) < len(plain)
        assert gzip.decompress(body) == plain
    for refused in REFUSALS:
        _, asked, body = fetch(srv, path, {**headers, "Accept-Encoding": refused})
        assert "content-encoding" not in asked and body == plain, refused
        assert asked.get("vary") == plain_headers.get("vary")


def run_request(srv, headers, template_id, accept=None, receive_buffer=None):
    body = json.dumps({"template_id": template_id, "param_values": {}}).encode()
    extra = {"Accept-Encoding": accept} if accept else {}
    return send_request(srv.port, "POST", "/api/reports/run",
                        {**headers, "Content-Type": "application/json", **extra}, body,
                        receive_buffer)


def same_run(answer, other):
    """`answer` with the output's file name of `other`: two runs differ in that alone."""
    mine = json.loads(answer)["data"]["file_name"].encode()
    theirs = json.loads(other)["data"]["file_name"].encode()
    return answer.replace(mine, theirs)


def plain_run(srv, headers, template_id):
    reader = WireReader(run_request(srv, headers, template_id))
    status, head = reader.head()
    assert status == 200 and "content-encoding" not in head and "transfer-encoding" not in head
    assert head["vary"] == "Accept-Encoding"
    body = reader.exactly(int(head["content-length"]))
    reader.sock.close()
    return body


def test_a_large_run_answer_is_compressed_as_it_is_sent(site):
    srv, headers, template_id = site
    plain = plain_run(srv, headers, template_id)
    assert len(plain) > 1_000_000  # several of the pieces it is sent in
    rows = json.loads(plain)["data"]["rows"]
    assert len(rows) == ROWS and rows[-1][:2] == [str(ROWS - 1), f'Zoë "{ROWS - 1}"']
    reader = WireReader(run_request(srv, headers, template_id, "gzip, br"))
    status, head = reader.head()
    assert status == 200
    assert (head["content-encoding"], head["vary"], head["transfer-encoding"]) == (
        "gzip", "Accept-Encoding", "chunked")
    assert "content-length" not in head
    chunks = reader.chunks()
    reader.sock.close()
    assert len(chunks) > 1
    packed = b"".join(chunks)
    assert len(packed) < len(plain) / 4
    assert same_run(gzip.decompress(packed), plain) == plain


def test_a_streamed_run_answer_starts_before_its_end(site):
    """A reader with a small window takes the first chunk alone: it decodes on its own to the
    start of the answer, holding what the viewer draws its first screen from, while the end of
    the answer has not arrived (it cannot have: the reader took nothing more)."""
    srv, headers, template_id = site
    plain = plain_run(srv, headers, template_id)
    reader = WireReader(run_request(srv, headers, template_id, "gzip", receive_buffer=8192))
    status, head = reader.head()
    assert (status, head["content-encoding"], head["transfer-encoding"]) == (200, "gzip",
                                                                              "chunked")
    first = reader.chunk()
    decoder = zlib.decompressobj(16 + zlib.MAX_WBITS)
    start = decoder.decompress(first)
    assert not decoder.eof and decoder.unconsumed_tail == b""
    assert start.startswith(b'{"data":{"download_url":"/api/reports/download/')
    # The sheet's HTML and the rows of the viewer's first screen (120), as it cuts them out.
    html = start.find(b',"excelHtml":')
    assert html != -1 and start.count(b"</tr>", html) > 120
    received_then = reader.received
    rest = b"".join(reader.chunks())
    assert received_then < reader.received
    reader.sock.close()
    whole = start + decoder.decompress(rest)
    assert decoder.eof
    assert same_run(whole, plain) == plain


def test_a_connection_carries_on_after_a_streamed_answer(site):
    srv, headers, template_id = site
    connection = http.client.HTTPConnection("127.0.0.1", srv.port, timeout=120)
    try:
        body = json.dumps({"template_id": template_id, "param_values": {}})
        for _ in range(2):
            connection.request("POST", "/api/reports/run", body=body,
                               headers={**headers, "Content-Type": "application/json",
                                        "Accept-Encoding": "gzip"})
            answer = connection.getresponse()
            assert (answer.status, answer.getheader("transfer-encoding")) == (200, "chunked")
            rows = json.loads(gzip.decompress(answer.read()))["data"]["rows"]
            assert len(rows) == ROWS
        connection.request("GET", "/api/auth/me", headers=headers)
        assert connection.getresponse().status == 200
    finally:
        connection.close()


def test_an_http_1_0_client_gets_the_compressed_body_up_to_the_close(site):
    """HTTP/1.0 knows no chunks: the body is the compressed stream alone, ended by the close."""
    srv, headers, template_id = site
    plain = plain_run(srv, headers, template_id)
    body = json.dumps({"template_id": template_id, "param_values": {}}).encode()
    sock = send_request(srv.port, "POST", "/api/reports/run",
                        {**headers, "Content-Type": "application/json",
                         "Accept-Encoding": "gzip"}, body, version="HTTP/1.0")
    reader = WireReader(sock)
    status, head = reader.head()
    assert (status, head["content-encoding"], head["connection"]) == (200, "gzip", "close")
    assert not {"transfer-encoding", "content-length"} & set(head)
    packed = reader.rest()
    sock.close()
    assert same_run(gzip.decompress(packed), plain) == plain
