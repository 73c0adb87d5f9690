"""An HTTPS server over a folder, for tests. Usage: https_folder_server.py
FOLDER CERT KEY. Prints its port, then serves over https until terminated; each
request's path (with its query) is appended to FOLDER/requests.log.

  /check?...    the bytes of FOLDER/reply, with the status in FOLDER/status
                (200 when missing)
  /files/NAME   the file FOLDER/NAME (404 when it is missing)
  /halves/NAME  the file with its length announced, sent in two halves: the
                second only once FOLDER/go exists
"""
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import loopback_http  # noqa: E402

FOLDER = sys.argv[1]


def read(name):
    with open(os.path.join(FOLDER, name), "rb") as source:
        return source.read()


class Handler(loopback_http.Handler):
    def do_GET(self):
        with open(os.path.join(FOLDER, "requests.log"), "a") as log:
            log.write(self.path + "\n")
        path = self.path.partition("?")[0]
        if path == "/check":
            status = int(read("status")) if os.path.exists(os.path.join(FOLDER, "status")) else 200
            self.answer(status, read("reply") if os.path.exists(os.path.join(FOLDER, "reply")) else b"")
            return
        kind, _, name = path.lstrip("/").partition("/")
        file = os.path.join(FOLDER, os.path.basename(name))
        if kind not in ("files", "halves") or not name or not os.path.isfile(file):
            self.answer(404, b"")
            return
        body = read(file)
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
