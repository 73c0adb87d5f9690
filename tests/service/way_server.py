"""An HTTP(S) server that stands for one way to a host in the requester
tests. Usage: way_server.py ADDRESS PORT LOG [CERT KEY]. Binds ADDRESS:PORT
(PORT 0: any), prints its port, then serves until terminated; with CERT and
KEY it speaks TLS. Each request is appended to LOG as "METHOD HOST PATH".

  /status/N   answers status N with the body "ADDRESS METHOD HOST"
  /file/N     answers N bytes "z"
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import loopback_http  # noqa: E402

ADDRESS, PORT, LOG = sys.argv[1], int(sys.argv[2]), sys.argv[3]


class Handler(loopback_http.Handler):
    def route(self):
        host = self.headers.get("Host") or ""
        with open(LOG, "a") as log:
            log.write("%s %s %s\n" % (self.command, host, self.path))
        length = int(self.headers.get("Content-Length") or 0)
        if length:
            self.rfile.read(length)
        status, body = 404, b""
        path = self.path.split("?")[0]
        if path.startswith("/status/"):
            status = int(path[len("/status/"):])
            body = ("%s %s %s" % (ADDRESS, self.command, host)).encode()
        elif path.startswith("/file/"):
            status, body = 200, b"z" * int(path[len("/file/"):])
        self.answer(status, body)

    do_GET = route
    do_POST = route
    do_HEAD = route


loopback_http.serve(Handler, (ADDRESS, PORT), tuple(sys.argv[4:6]) if len(sys.argv) == 6 else None)
