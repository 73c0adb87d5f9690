"""Stands for the three trackers in the tracker request tests.

Usage: tracker_server.py FOLDER. Binds 127.0.0.1 on any port, prints the
port, then serves GET until terminated.

What to answer is read from FOLDER/script.json at each request, keyed by
path; a path without a script gets 404 and an empty body. A script is one of

  {"json": VALUE}    VALUE as the JSON body (an object, an array, anything)
  {"body": TEXT}     TEXT as it stands (a body that is not JSON)
  {"hang": SECONDS}  nothing for SECONDS, then the connection is closed

A script under "PATH/HASH" answers the requests of that "hash" parameter in
place of the one under PATH.

A script may also hold "hold": NAME, which holds the answer until the file
FOLDER/NAME exists (at most 120 s).

Every request is appended to FOLDER/requests.log as one JSON line:
  path       the path
  query      urllib.parse.parse_qs of the query, blank values kept
  raw        {name: value as sent, still percent-encoded}
  requoted   {name: urllib.parse.quote(decoded value, safe='')}
  keys       {"song", "mv", "cloud"}: each tracker's signing key recomputed
             with hashlib.md5 from the decoded values and the salts in
             FOLDER/salts.json ({"song", "mv", "cloud"})
"""
import hashlib
import json
import os
import sys
import threading
import time
import urllib.parse

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import loopback_http  # noqa: E402

FOLDER = sys.argv[1]
LOCK = threading.Lock()


def read_json(name):
    try:
        with open(os.path.join(FOLDER, name)) as source:
            return json.load(source)
    except (OSError, ValueError):
        return {}


def md5(text):
    return hashlib.md5(text.encode()).hexdigest()


def signing_keys(values):
    salts = read_json("salts.json")
    value = lambda name: values.get(name, [""])[0]  # noqa: E731
    return {
        "song": md5(value("hash") + salts.get("song", "") + value("appid") + value("mid") + value("userid")),
        "mv": md5(value("hash") + salts.get("mv", "")),
        "cloud": md5("musicclound" + value("hash") + "20026" + salts.get("cloud", "")),
    }


class Handler(loopback_http.Handler):
    def do_GET(self):
        parts = urllib.parse.urlsplit(self.path)
        query = urllib.parse.parse_qs(parts.query, keep_blank_values=True)
        raw = dict(piece.split("=", 1) for piece in parts.query.split("&") if "=" in piece)
        with LOCK, open(os.path.join(FOLDER, "requests.log"), "a") as log:
            log.write(json.dumps({
                "path": parts.path,
                "query": query,
                "raw": raw,
                "requoted": {name: urllib.parse.quote(values[0], safe="") for name, values in query.items()},
                "keys": signing_keys(query),
            }) + "\n")
        scripts = read_json("script.json")
        hashes = query.get("hash", [""])
        script = scripts.get(parts.path + "/" + hashes[0], scripts.get(parts.path))
        if script is not None and "hold" in script:
            deadline = time.monotonic() + 120
            while not os.path.exists(os.path.join(FOLDER, script["hold"])) and time.monotonic() < deadline:
                time.sleep(0.01)
        if script is None:
            self.answer(404, b"")
        elif "hang" in script:
            time.sleep(script["hang"])
            self.close_connection = True
        elif "body" in script:
            self.answer(200, script["body"].encode())
        else:
            self.answer(200, json.dumps(script["json"]).encode(), [("Content-Type", "application/json")])


loopback_http.serve(Handler)
