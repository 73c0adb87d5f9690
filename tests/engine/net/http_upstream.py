"""A small HTTP upstream for the client tests: ranges, chunked bodies, a
redirect (relative, to a given URL, or to itself), a status beyond 599, a
missing page, an echo of the request head, a body cut short and a body that trickles.
Prints its port, then serves until it is terminated or its standard input
closes."""
import os
import sys
import threading
import time
import urllib.parse

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
import loopback_http  # noqa: E402


PATTERN = bytes(range(251))


def payload(size):
    return (PATTERN * (size // len(PATTERN) + 1))[:size]


class Handler(loopback_http.Handler):
    def answer(self, status, body, extra=()):
        super().answer(status, body, [*extra, ("Connection", "keep-alive")])

    def do_GET(self):
        path, _, query = self.path.partition("?")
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


def exit_with_parent():
    sys.stdin.read()
    os._exit(0)


threading.Thread(target=exit_with_parent, daemon=True).start()
loopback_http.serve(Handler)
