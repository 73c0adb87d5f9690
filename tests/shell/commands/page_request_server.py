"""The service behind the page's HTTP requests in the page-command tests.
Usage: page_request_server.py LOG. Serves 127.0.0.1 and 127.0.0.2 on one
port (two ways to a host), prints the port, and appends each request to LOG
as one JSON line {address, method, path, query, headers, body}.

  /500      answers 500 with a text body
  /array    answers [1, 2]
  /object   answers a JSON object
  /text     answers plain text
  /elsewhere  redirects to /object on 127.0.0.2
"""
import json
import os
import sys
import urllib.parse

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
import loopback_http  # noqa: E402

LOG = sys.argv[1]
OBJECT = {"result": {"list": [1, "两", None, True]}, "status": 1}
ANSWERS = {
    "/500": (500, b"internal error"),
    "/array": (200, b"[1, 2]"),
    "/object": (200, json.dumps(OBJECT, ensure_ascii=False).encode()),
    "/text": (200, b"plain text"),
}


class Handler(loopback_http.Handler):
    def route(self):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length else b""
        path, _, query = self.path.partition("?")
        record = {
            "address": self.server.server_address[0],
            "method": self.command,
            "path": path,
            "query": urllib.parse.parse_qs(query, keep_blank_values=True),
            "headers": {name.lower(): value for name, value in self.headers.items()},
            "body": body.decode("utf-8", "replace"),
        }
        with open(LOG, "a") as log:
            log.write(json.dumps(record, ensure_ascii=False) + "\n")
        if path == "/elsewhere":
            port = self.server.server_address[1]
            return self.answer(302, b"", [("Location", "http://127.0.0.2:%d/object" % port)])
        status, answer = ANSWERS.get(path, (404, b""))
        self.answer(status, answer)

    do_GET = route
    do_POST = route


loopback_http.serve(Handler, also=("127.0.0.2",))
