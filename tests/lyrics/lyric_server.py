"""Stands for the lyric search and download services in the lookup tests.
Usage: lyric_server.py FOLDER. Prints its port, then serves until
terminated. Each request's path with its query is appended to
FOLDER/requests.log. What to answer is read from FOLDER/routes.json at each
request, keyed "search" for /search and "download:KEY" for /download with
accesskey=KEY; a route is an object with:

  body        the text to answer (status 200)
  delay       seconds to wait before answering
  drop        close the connection without answering
  hold_until  a path: answer once it exists (at most 30 s)
  write       [path, text]: a file to write before answering

A request without a route gets 404 and an empty body.
"""
import json
import os
import sys
import time
import urllib.parse

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import loopback_http  # noqa: E402

FOLDER = sys.argv[1]


class Handler(loopback_http.Handler):
    def do_GET(self):
        parts = urllib.parse.urlsplit(self.path)
        key = parts.path.strip("/")
        if key == "download":
            query = urllib.parse.parse_qs(parts.query)
            key += ":" + query.get("accesskey", [""])[0]
        try:
            with open(os.path.join(FOLDER, "routes.json")) as routes:
                route = json.load(routes).get(key)
        except OSError:
            route = None
        # Logged once its route is chosen: a test that sees the request and
        # then sets new routes never changes the answer to this one.
        with open(os.path.join(FOLDER, "requests.log"), "a") as log:
            log.write(self.path + "\n")
        if route is None:
            self.answer(404, b"")
            return
        if route.get("hold_until"):
            deadline = time.monotonic() + 30
            while not os.path.exists(route["hold_until"]) and time.monotonic() < deadline:
                time.sleep(0.01)
        time.sleep(route.get("delay", 0))
        if route.get("write"):
            with open(route["write"][0], "w") as written:
                written.write(route["write"][1])
        if route.get("drop"):
            self.close_connection = True
            return
        self.answer(200, route.get("body", "").encode())


loopback_http.serve(Handler)
