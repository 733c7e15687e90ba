"""A request body is read only for a caller its route admits, and only up to the route's own
limit: a refused caller is answered from the head (no "100 Continue", the body still unsent), a
body over its route's limit is refused before it is read, and an honest upload over a poor
mobile link still arrives in time."""
import re
import socket
import time

import pytest

from report_setup import account

BOUNDARY = "admissionBoundary"
DECLARED = 200 << 20  # far more than is ever sent
NO_TOKEN = "No authentication token provided"
BAD_TOKEN = "Invalid authentication token"
REFUSED = "Insufficient permissions"
TOO_LARGE = "Request body too large"
FORM = f"multipart/form-data; boundary={BOUNDARY}"


@pytest.fixture(scope="module")
def site(srv, db):
    return {
        "srv": srv,
        "admin": account(srv, db, "admin")["headers"]["Authorization"],
        "operator": account(srv, db, "olga", "operator")["headers"]["Authorization"],
        "viewer": account(srv, db, "vic", "viewer")["headers"]["Authorization"],
    }


def open_request(port, method, path, length, headers, first=b""):
    """A connection that has sent a request head declaring `length` body bytes, and `first`."""
    sock = socket.create_connection(("127.0.0.1", port), timeout=15)
    lines = [f"{method} {path} HTTP/1.1", "Host: test", *(f"{k}: {v}" for k, v in headers.items()),
             f"Content-Length: {length}"]
    sock.sendall(("\r\n".join(lines) + "\r\n\r\n").encode() + first)
    return sock


def read_answer(sock):
    """The next answer on the connection: its status, lower-cased headers and body."""
    data = b""
    while b"\r\n\r\n" not in data:
        piece = sock.recv(65536)
        assert piece, f"the connection ended before an answer: {data!r}"
        data += piece
    head, _, body = data.partition(b"\r\n\r\n")
    status_line, *fields = head.decode().split("\r\n")
    headers = {k.strip().lower(): v.strip() for k, v in (f.split(":", 1) for f in fields)}
    length = int(headers.get("content-length", "0"))
    while len(body) < length:
        piece = sock.recv(65536)
        assert piece, "the connection ended inside the answer"
        body += piece
    return int(status_line.split()[1]), headers, body[:length]


def file_part_start(file_name):
    return (f"--{BOUNDARY}\r\nContent-Disposition: form-data; name=\"name\"\r\n\r\nslow\r\n"
            f"--{BOUNDARY}\r\nContent-Disposition: form-data; name=\"file\"; "
            f"filename=\"{file_name}\"\r\nContent-Type: text/plain\r\n\r\n").encode()


def file_part_end():
    return f"\r\n--{BOUNDARY}--\r\n".encode()


# The caller, the route and its declared body; the answer that must come before the body.
REFUSALS = [
    (None, "/api/templates/upload", FORM, DECLARED, 401, NO_TOKEN),
    ("Bearer not.a.token", "/api/templates/upload", FORM, DECLARED, 401, BAD_TOKEN),
    ("viewer", "/api/templates/upload", FORM, DECLARED, 403, REFUSED),
    (None, "/api/templates/7/replace", FORM, DECLARED, 401, NO_TOKEN),
    (None, "/api/reports/upload", FORM, DECLARED, 401, NO_TOKEN),
    ("Bearer not.a.token", "/api/reports/upload", FORM, DECLARED, 401, NO_TOKEN),
    ("operator", "/api/version/upload", FORM, DECLARED, 403, REFUSED),
    ("viewer", "/api/tbn/import", FORM, DECLARED, 403, REFUSED),
    (None, "/api/icons/upload", FORM, 3 << 20, 401, NO_TOKEN),
    (None, "/api/datasets", "application/json", 8 << 20, 401, NO_TOKEN),
    # The routes open to anyone take a few KiB, whatever the body's type.
    (None, "/api/auth/login", FORM, DECLARED, 413, TOO_LARGE),
    (None, "/api/auth/register", FORM, DECLARED, 413, TOO_LARGE),
    (None, "/api/login", "application/json", DECLARED, 413, TOO_LARGE),
    (None, "/api/auth/login", "application/json", 9000, 413, TOO_LARGE),
]


@pytest.mark.parametrize("caller,path,content_type,length,status,detail", REFUSALS)
def test_a_refused_caller_is_answered_before_the_body_is_sent(
        site, caller, path, content_type, length, status, detail):
    headers = {"Content-Type": content_type, "Expect": "100-continue"}
    if caller:
        headers["Authorization"] = site.get(caller, caller)
    with open_request(site["srv"].port, "POST", path, length, headers,
                      file_part_start("t.txt")) as sock:
        got, fields, body = read_answer(sock)
        assert (got, body.decode()) == (status, f'{{"detail":"{detail}"}}')
        assert fields["connection"] == "close"


# Signed-in callers: a body over what its route takes is refused before it is read.
OVER_LIMITS = [
    ("POST", "/api/datasets", FORM, 17 << 20),
    ("POST", "/api/config/import", FORM, 17 << 20),
    ("POST", "/api/icons/upload", FORM, 5 << 20),
    ("PUT", "/api/auth/profile", "application/json", 17 << 20),
    ("GET", "/api/templates", "application/json", 9000),
    ("DELETE", "/api/templates/1", "application/json", 9000),
]


@pytest.mark.parametrize("method,path,content_type,length", OVER_LIMITS)
def test_a_body_over_its_routes_limit_is_refused_unread(site, method, path, content_type, length):
    headers = {"Content-Type": content_type, "Authorization": site["admin"]}
    with open_request(site["srv"].port, method, path, length, headers) as sock:
        status, fields, body = read_answer(sock)
    assert (status, body) == (413, f'{{"detail":"{TOO_LARGE}"}}'.encode())
    assert fields["connection"] == "close"


def test_an_upload_at_five_kib_a_second_is_accepted(site):
    # 96 KiB at 5 KiB/s takes about 19 s: past 10 s plus a second per 16 KiB, within 10 s plus
    # a second per 4 KiB.
    content = ("Région;Montant;\"Note\"\n" * 5000).encode()[:96 << 10]
    body = file_part_start("slow.txt") + content + file_part_end()
    headers = {"Content-Type": FORM, "Authorization": site["admin"], "Expect": "100-continue"}
    with open_request(site["srv"].port, "POST", "/api/templates/upload", len(body),
                      headers) as sock:
        # An admitted caller is told to go on.
        assert read_answer(sock)[0] == 100
        started = time.monotonic()
        piece = 1024
        for at in range(0, len(body), piece):
            sock.sendall(body[at:at + piece])
            # Paced to the rate under test, not waiting for anything.
            time.sleep(max(0.0, started + (at + piece) / (5 << 10) - time.monotonic()))
        status, _, answer = read_answer(sock)
    assert time.monotonic() - started > 17
    assert status == 200, answer
    template_id = int(re.search(rb'"id":(\d+)', answer).group(1))
    stored = site["srv"].get(f"/api/templates/{template_id}/download",
                             headers={"Authorization": site["admin"]})
    assert stored.status_code == 200
    assert stored.content == content
