"""An HTTP(S) server for the URL session tests. Prints its port, then serves
until terminated. With two arguments (certificate and key files) it speaks
TLS.

  /status/N       answers status N
  /host           answers the Host line it received
  /echo           answers the method, a newline and the request body
  /redirect-file  redirects to file:///etc/passwd
  /redirect/N     redirects N more times, then answers "landed"
  /elsewhere/N    redirects to /status/200 on port N of 127.0.0.1
  /bytes/N        N bytes with a Content-Length (a HEAD gets the length alone)
  /stream/N       N bytes without a length, ended by closing
  /stall          announces 1000 bytes, sends 10, then waits until the client
                  hangs up or a minute has passed (plain HTTP only)
  anything else through a proxy (an absolute request URL) answers "proxied "
  and that URL
"""
import os
import socket
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
import loopback_http  # noqa: E402


class Handler(loopback_http.Handler):
    def route(self):
        path = self.path
        if path.startswith("http://"):
            return self.answer(200, b"proxied " + path.encode())
        if path.startswith("/status/"):
            status = int(path[len("/status/"):])
            return self.answer(status, b"status %d" % status)
        if path == "/host":
            return self.answer(200, (self.headers.get("Host") or "").encode())
        if path == "/echo":
            length = int(self.headers.get("Content-Length") or 0)
            body = self.rfile.read(length)
            return self.answer(200, self.command.encode() + b"\n" + body)
        if path == "/redirect-file":
            return self.answer(302, b"", [("Location", "file:///etc/passwd")])
        if path.startswith("/elsewhere/"):
            port = int(path[len("/elsewhere/"):])
            return self.answer(302, b"", [("Location", "http://127.0.0.1:%d/status/200" % port)])
        if path.startswith("/redirect/"):
            left = int(path[len("/redirect/"):])
            if left == 0:
                return self.answer(200, b"landed")
            return self.answer(302, b"", [("Location", "/redirect/%d" % (left - 1))])
        if path.startswith("/bytes/"):
            body = b"x" * int(path[len("/bytes/"):])
            if self.command == "HEAD":
                self.send_response(200)
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                return None
            return self.answer(200, body)
        if path.startswith("/stream/"):
            self.send_response(200)
            self.send_header("Connection", "close")
            self.end_headers()
            self.wfile.write(b"y" * int(path[len("/stream/"):]))
            self.close_connection = True
            return None
        if path == "/stall":
            self.send_response(200)
            self.send_header("Content-Length", "1000")
            self.end_headers()
            self.wfile.write(b"z" * 10)
            self.wfile.flush()
            # An empty write sends nothing and so never fails: a peek that
            # reads the end of the stream is what tells that the client left.
            for _ in range(600):
                time.sleep(0.1)
                try:
                    if not self.connection.recv(1, socket.MSG_PEEK | socket.MSG_DONTWAIT):
                        break
                except BlockingIOError:
                    pass
                except OSError:
                    break
            self.close_connection = True
            return None
        return self.answer(404, b"")

    do_GET = route
    do_POST = route
    do_PUT = route
    do_HEAD = route


loopback_http.serve(Handler, certificate=tuple(sys.argv[1:3]) if len(sys.argv) == 3 else None)
