"""Serves the files of a folder, but no byte at or past an offset until told.

Usage: held_file_server.py FOLDER STATE HOLD_AT. Binds 127.0.0.1 on any port,
prints the port, then serves GET until terminated.

A GET with no Range gets 200 and the whole length, one with "bytes=N-" gets
206 from N; either way the body stops before HOLD_AT and the connection is
held open, silent, until the file STATE/released exists. A downloader reading
from it has then received exactly HOLD_AT bytes, whatever its speed.

Each GET appends a line to STATE/ranges.log as it arrives: the start of its
Range, or "-" when it has none.
"""
import os
import re
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import loopback_http  # noqa: E402

FOLDER, STATE, HOLD_AT = sys.argv[1], sys.argv[2], int(sys.argv[3])


def released():
    return os.path.exists(os.path.join(STATE, "released"))


class Handler(loopback_http.Handler):
    def do_GET(self):
        wanted = re.fullmatch(r"bytes=(\d+)-", self.headers.get("Range") or "")
        with open(os.path.join(STATE, "ranges.log"), "a") as log:
            log.write((wanted.group(1) if wanted else "-") + "\n")
        path = os.path.join(FOLDER, os.path.basename(self.path))
        if not os.path.isfile(path):
            self.answer(404, b"")
            return
        with open(path, "rb") as f:
            content = f.read()
        first = int(wanted.group(1)) if wanted else 0
        if first >= len(content):
            self.answer(416, b"", [("Content-Range", "bytes */%d" % len(content))])
            return
        self.send_response(206 if wanted else 200)
        if wanted:
            self.send_header("Content-Range", "bytes %d-%d/%d" % (first, len(content) - 1, len(content)))
        self.send_header("Content-Length", str(len(content) - first))
        self.end_headers()
        held = max(first, HOLD_AT)
        self.wfile.write(content[first:held])
        self.wfile.flush()
        while held < len(content) and not released():
            time.sleep(0.05)
        self.wfile.write(content[held:])


loopback_http.serve(Handler)
