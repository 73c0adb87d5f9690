"""Stands for the cloud upload services in the upload request tests.

Usage: cloud_upload_server.py FOLDER [ADDRESS PORT]. Binds ADDRESS:PORT
(127.0.0.1 and any port by default), prints its port, then serves until
terminated. Two servers may share a FOLDER, as two ways to one host.

Every request is appended to FOLDER/requests.log as one JSON line:
{"address", "method", "path", "query" (urllib.parse.parse_qs of the raw
query), "raw_query", "headers" ([name, value] in the order received), "body_length",
"body_md5"}.

What to answer is read from FOLDER/script.json at each request, keyed by
path. A script is an object, or a list whose n-th element answers the n-th
request to that path (the last one repeats):

  status, data, error_code   the reply {"status", "data", "error_code"}
                             with those of the three that are given
  body                       the text to send instead, as it stands
  delay                      seconds to wait before answering
  drop                       close the connection without answering

A path without a script gets 404 and an empty body.
"""
import hashlib
import json
import os
import sys
import time
import urllib.parse

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import loopback_http  # noqa: E402

FOLDER = sys.argv[1]
ADDRESS = sys.argv[2] if len(sys.argv) > 2 else "127.0.0.1"
PORT = int(sys.argv[3]) if len(sys.argv) > 3 else 0
LOG = os.path.join(FOLDER, "requests.log")


def earlier_requests(path):
    try:
        with open(LOG) as log:
            return sum(1 for line in log if json.loads(line)["path"] == path)
    except OSError:
        return 0


def script_for(path):
    try:
        with open(os.path.join(FOLDER, "script.json")) as scripts:
            script = json.load(scripts).get(path)
    except OSError:
        return None
    if isinstance(script, list):
        script = script[min(earlier_requests(path), len(script) - 1)] if script else None
    return script


class Handler(loopback_http.Handler):
    def route(self):
        parts = urllib.parse.urlsplit(self.path)
        body = self.rfile.read(int(self.headers.get("Content-Length") or 0))
        script = script_for(parts.path)
        with open(LOG, "a") as log:
            log.write(json.dumps({
                "address": ADDRESS,
                "method": self.command,
                "path": parts.path,
                "query": urllib.parse.parse_qs(parts.query, keep_blank_values=True),
                "raw_query": parts.query,
                "headers": [[name, value] for name, value in self.headers.items()],
                "body_length": len(body),
                "body_md5": hashlib.md5(body).hexdigest(),
            }) + "\n")
        if script is None:
            self.answer(404, b"")
            return
        time.sleep(script.get("delay", 0))
        if script.get("drop"):
            self.close_connection = True
            return
        if "body" in script:
            reply = script["body"].encode()
        else:
            reply = json.dumps({key: script[key] for key in ("status", "data", "error_code") if key in script}).encode()
        self.answer(200, reply)

    do_GET = route
    do_POST = route


loopback_http.serve(Handler, (ADDRESS, PORT))
