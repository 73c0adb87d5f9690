"""A small HTTP upstream for the client tests: ranges, chunked bodies, a
redirect (relative, to a given URL, or to itself), a status beyond 599, a
missing page, an echo of the request head, a body cut short and a body that trickles.
"/file" serves ranges of a file that can misbehave (see `serve_file`).
Prints its port, then serves until it is terminated or its standard input
closes. An optional argument names a file that gets one line per request:
path, Range header ("-" without), the number of User-Agent lines and the
last of them."""
import os
import socket
import struct
import sys
import threading
import time
import urllib.parse

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
import loopback_http  # noqa: E402


PATTERN = bytes(range(251))


def payload(size):
    return (PATTERN * (size // len(PATTERN) + 1))[:size]


REQUEST_LOG = sys.argv[1] if len(sys.argv) > 1 else None
_log_lock = threading.Lock()
# Requests seen per "key" of /file, so a misbehaviour can happen only once.
_seen = {}


def log_request(handler):
    if not REQUEST_LOG:
        return
    agents = handler.headers.get_all("User-Agent") or []
    line = "%s %s %d %s\n" % (handler.path, handler.headers.get("Range", "-"), len(agents),
                              agents[-1] if agents else "-")
    with _log_lock, open(REQUEST_LOG, "a") as log:
        log.write(line)


def count_request(key):
    with _log_lock:
        _seen[key] = _seen.get(key, 0) + 1
        return _seen[key]


class Handler(loopback_http.Handler):
    def answer(self, status, body, extra=()):
        super().answer(status, body, [*extra, ("Connection", "keep-alive")])

    def serve_file(self, query):
        """Modes: "ok"; "drop", "short" and "stall" misbehave on the first
        request of their key only (reset mid-body, close after half the body,
        say nothing after the head); "norange" answers 200 with the whole file
        to every request; "badtotal" states a total 1000 bytes too large in
        its Content-Range; "resize" serves a file 1000 bytes longer from the
        second request on; "badlength" sends a 206 whose Content-Length is 10
        short of its range; a number answers with that status. "type" sets
        the Content-Type."""
        params = urllib.parse.parse_qs(query)
        size = int(params["size"][0])
        mode = params.get("mode", ["ok"])[0]
        content_type = params.get("type", ["audio/mpeg"])[0]
        count = count_request(params.get("key", [""])[0] + mode)
        if mode.isdigit():
            self.answer(int(mode), b"refused")
            return
        if mode == "resize" and count > 1:
            size += 1000
        body = payload(size)
        wanted = self.headers.get("Range")
        headers = [("Content-Type", content_type), ("Connection", "keep-alive")]
        if wanted and mode != "norange":
            first, _, last = wanted[len("bytes="):].partition("-")
            first = int(first)
            last = min(int(last), size - 1) if last else size - 1
            part = body[first:last + 1]
            status = 206
            total = size + 1000 if mode == "badtotal" else size
            headers.append(("Content-Range", "bytes %d-%d/%d" % (first, last, total)))
        else:
            part = body
            status = 200
        length = len(part) - 10 if mode == "badlength" else len(part)
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Length", str(length))
        self.end_headers()
        once = count == 1
        if mode == "stall" and once:
            self.wfile.flush()
            self.connection.settimeout(60)
            try:
                self.connection.recv(1)  # until the client gives up
            except OSError:
                pass
            self.close_connection = True
        elif mode in ("drop", "short") and once:
            self.wfile.write(part[:len(part) // 2])
            self.wfile.flush()
            if mode == "drop":
                self.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            self.close_connection = True
        else:
            self.wfile.write(part[:length])

    def do_GET(self):
        log_request(self)
        path, _, query = self.path.partition("?")
        if path.startswith("/file"):
            self.serve_file(query)
            return
        size = int(query.split("=")[1]) if query.startswith("size=") else 1000
        if path == "/data":
            body = payload(size)
            wanted = self.headers.get("Range")
            if wanted:
                first, _, last = wanted[len("bytes="):].partition("-")
                first = int(first)
                last = int(last) if last else size - 1
                self.answer(206, body[first:last + 1],
                               [("Content-Range", "bytes %d-%d/%d" % (first, last, size))])
            else:
                self.answer(200, body)
        elif path == "/chunked":
            self.send_response(200)
            self.send_header("Transfer-Encoding", "chunked")
            self.send_header("Connection", "close")
            self.end_headers()
            for piece in (b"hello ", b"chunked ", b"world"):
                self.wfile.write(b"%x\r\n%s\r\n" % (len(piece), piece))
            self.wfile.write(b"0\r\n\r\n")
            self.close_connection = True
        elif path == "/redirect":
            self.answer(302, b"", [("Location", "/data?size=10")])
        elif path == "/hop":
            target = urllib.parse.parse_qs(query)["to"][0]
            self.answer(302, b"", [("Location", target)])
        elif path == "/odd":
            self.answer(650, b"odd")
        elif path == "/loop":
            self.answer(302, b"", [("Location", "/loop")])
        elif path == "/slow":
            # 100 bytes every 50 ms until the size is reached.
            self.send_response(200)
            self.send_header("Content-Length", str(size))
            self.end_headers()
            body = payload(size)
            try:
                for start in range(0, size, 100):
                    self.wfile.write(body[start:start + 100])
                    self.wfile.flush()
                    time.sleep(0.05)
            except OSError:
                pass
            self.close_connection = True
        elif path == "/echo":
            self.answer(200, (self.requestline + "\r\n" + str(self.headers)).encode())
        elif path == "/cut":
            self.send_response(200)
            self.send_header("Content-Length", str(size))
            self.end_headers()
            self.wfile.write(payload(size // 2))
            self.wfile.flush()
            self.close_connection = True
        else:
            self.answer(404, b"no such page")

    do_POST = do_GET


loopback_http.serve(Handler)
