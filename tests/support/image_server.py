"""An HTTP server of pictures for the image loader tests. Usage:
image_server.py FOLDER LOG [ADDRESS [PORT]]. Prints its port, then serves
until terminated. Each request is appended to LOG as "METHOD PATH HOST".

  /NAME        the file FOLDER/NAME with status 200, or 404 when missing
  /hold/NAME   the same, once the file FOLDER/release exists (at most 60 s)
"""
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import loopback_http  # noqa: E402

FOLDER, LOG = sys.argv[1], sys.argv[2]
ADDRESS = sys.argv[3] if len(sys.argv) > 3 else "127.0.0.1"
PORT = int(sys.argv[4]) if len(sys.argv) > 4 else 0


class Handler(loopback_http.Handler):
    def route(self):
        with open(LOG, "a") as log:
            log.write("%s %s %s\n" % (self.command, self.path, self.headers.get("Host") or ""))
        name = self.path.split("?")[0].lstrip("/")
        if name.startswith("hold/"):
            name = name[len("hold/"):]
            deadline = time.monotonic() + 60
            while not os.path.exists(os.path.join(FOLDER, "release")) and time.monotonic() < deadline:
                time.sleep(0.01)
        path = os.path.join(FOLDER, os.path.basename(name))
        status, body = 404, b"<html><body>not found</body></html>"
        if name and os.path.isfile(path):
            with open(path, "rb") as file:
                status, body = 200, file.read()
        self.answer(status, body)

    do_GET = route
    do_HEAD = route


loopback_http.serve(Handler, (ADDRESS, PORT))
