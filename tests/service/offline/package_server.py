"""An HTTPS server for the offline-package tests. Usage:
package_server.py FOLDER CERT KEY. Prints its port, then serves FOLDER until
terminated; each request's path is appended to FOLDER/requests.log.

  /files/NAME  the file FOLDER/NAME (404 when it is missing)
  /halves/NAME the file with its length announced, sent in two halves: the
               second only once FOLDER/go exists, so the test sees progress
               stop half-way
"""
import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
import loopback_http  # noqa: E402

FOLDER = sys.argv[1]


class Handler(loopback_http.Handler):
    def do_GET(self):
        with open(os.path.join(FOLDER, "requests.log"), "a") as log:
            log.write(self.path + "\n")
        kind, _, name = self.path.lstrip("/").partition("/")
        path = os.path.join(FOLDER, os.path.basename(name))
        if kind not in ("files", "halves") or not os.path.isfile(path):
            self.answer(404, b"")
            return
        with open(path, "rb") as source:
            body = source.read()
        if kind == "files":
            self.answer(200, body)
            return
        self.send_response(200)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        half = len(body) // 2
        self.wfile.write(body[:half])
        self.wfile.flush()
        # Bounded: a test that never says go has failed already.
        for _ in range(3000):
            if os.path.exists(os.path.join(FOLDER, "go")):
                break
            time.sleep(0.01)
        self.wfile.write(body[half:])


loopback_http.serve(Handler, certificate=(sys.argv[2], sys.argv[3]))
