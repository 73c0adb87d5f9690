"""Serves the files of a folder, but no byte at or past an offset until told.

Usage: held_file_server.py FOLDER STATE HOLD_AT [KBYTES_PER_SECOND]. Binds
127.0.0.1 on any port, prints the port, then serves GET until terminated.

A GET with no Range gets 200 and the whole length, one with "bytes=N-" gets
206 from N; either way the body stops before HOLD_AT and the connection is
held open, silent, until the file STATE/released exists. A downloader reading
from it has then received exactly HOLD_AT bytes, whatever its speed. A
HOLD_AT past the end holds nothing. With KBYTES_PER_SECOND the body goes out
at that pace, a tenth of a second at a time, so that a client that hung up
is noticed a piece or two later.

Each GET appends a line to STATE/ranges.log as it arrives: the start of its
Range, or "-" when it has none. Each connection appends "+" to
STATE/connections.log when it is accepted and "-" once it is over: its client
closed it, or a write to it failed.
"""
import os
import re
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import loopback_http  # noqa: E402

FOLDER, STATE, HOLD_AT = sys.argv[1], sys.argv[2], int(sys.argv[3])
BYTES_PER_SECOND = int(sys.argv[4]) * 1024 if len(sys.argv) > 4 else 0


def released():
    return os.path.exists(os.path.join(STATE, "released"))


def note(log, line):
    with open(os.path.join(STATE, log), "a") as f:
        f.write(line + "\n")


class Handler(loopback_http.Handler):
    def setup(self):
        super().setup()
        note("connections.log", "+")

    def finish(self):
        try:
            super().finish()
        finally:
            note("connections.log", "-")

    def send(self, data):
        if not BYTES_PER_SECOND:
            self.wfile.write(data)
            self.wfile.flush()
            return
        piece = max(BYTES_PER_SECOND // 10, 1)
        for at in range(0, len(data), piece):
            self.wfile.write(data[at:at + piece])
            self.wfile.flush()
            time.sleep(piece / BYTES_PER_SECOND)

    def do_GET(self):
        wanted = re.fullmatch(r"bytes=(\d+)-", self.headers.get("Range") or "")
        note("ranges.log", wanted.group(1) if wanted else "-")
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
        self.send(content[first:held])
        while held < len(content) and not released():
            time.sleep(0.05)
        self.send(content[held:])


loopback_http.serve(Handler)
