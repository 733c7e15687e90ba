"""Answers read off a raw socket as they arrive: the head, then the body's chunks one at a time,
so that a test sees what a client has at each point (no library reads ahead or decodes)."""
import socket


class WireReader:
    def __init__(self, sock):
        self.sock = sock
        self.held = b""  # received, not yet taken
        self.taken = 0

    @property
    def received(self):
        """Bytes received so far."""
        return self.taken + len(self.held)

    def _more(self):
        piece = self.sock.recv(1 << 16)
        if not piece:
            raise EOFError(f"the answer ended early; held: {self.held[:200]!r}")
        self.held += piece

    def _until(self, marker):
        while marker not in self.held:
            self._more()
        before, _, self.held = self.held.partition(marker)
        self.taken += len(before) + len(marker)
        return before

    def _exactly(self, size):
        while len(self.held) < size:
            self._more()
        taken, self.held = self.held[:size], self.held[size:]
        self.taken += size
        return taken

    def head(self):
        """The status and the headers (names in lower case; a repeated one keeps its last)."""
        lines = self._until(b"\r\n\r\n").decode("latin-1").split("\r\n")
        status = int(lines[0].split(" ")[1])
        return status, {k.strip().lower(): v.strip()
                        for k, _, v in (line.partition(":") for line in lines[1:])}

    def chunk(self):
        """The next chunk's data; b"" for the last, which ends the body."""
        size = int(self._until(b"\r\n").split(b";")[0], 16)
        data = self._exactly(size)
        assert self._exactly(2) == b"\r\n"
        return data

    def chunks(self):
        out = []
        while data := self.chunk():
            out.append(data)
        return out

    def exactly(self, size):
        return self._exactly(size)

    def rest(self):
        """Everything up to the server's close."""
        while piece := self.sock.recv(1 << 16):
            self.held += piece
        rest, self.held = self.held, b""
        self.taken += len(rest)
        return rest


def send_request(port, method, path, headers, body=b"", receive_buffer=None, version="HTTP/1.1"):
    """A socket that has sent one request (Connection: close); `receive_buffer` caps its window."""
    sock = socket.socket()
    if receive_buffer:
        sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, receive_buffer)
    sock.settimeout(120)
    sock.connect(("127.0.0.1", port))
    head = f"{method} {path} {version}\r\nHost: t\r\nConnection: close\r\n"
    for name, value in {**headers, "Content-Length": str(len(body))}.items():
        head += f"{name}: {value}\r\n"
    sock.sendall(head.encode() + b"\r\n" + body)
    return sock
