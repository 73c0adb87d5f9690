"""A host-list server for the tests, written from the wire format alone.

Usage: ack_server.py FOLDER APP_KEY. Prints its port, then serves until
terminated. A POST to /NAME answers from FOLDER/NAME.json:

  {"mode": "ok" | "503" | "nojson" | "status0" | "badbase64" | "never",
   "expect_host": "...", "isp": 1, "area": 2,
   "data": <JSON to scramble> (optional), "url_host_map": <JSON> (optional),
   "raw_data": "<bytes to scramble as they are>" (optional)}

or {"sequence": [script, ...]}: the n-th request to the path is answered by
the n-th script, the last one once they run out. The path "/" reads
FOLDER/root.json.

Every request is checked (headers, form order and encoding, the "key"
digest, "c" against the descrambled "p") and logged as one JSON line in
FOLDER/requests.log: {"problems": [...], "random": N, "fields": {...}}.
"""
import base64
import hashlib
import json
import os
import sys
import threading
import time
import urllib.parse

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import loopback_http  # noqa: E402

FOLDER, APP_KEY = sys.argv[1], sys.argv[2]
APP_ID = "1155"
ANSWERED = {}
ANSWERED_LOCK = threading.Lock()
KEYS = ["appid", "area", "c", "clienttime", "clientver", "isp", "key", "mid", "p", "plats", "url_host_map"]


def crc_table():
    table = []
    for n in range(256):
        c = n
        for _ in range(8):
            c = (c >> 1) ^ 0xEDB88320 if c & 1 else c >> 1
        table.append(c)
    return b"".join(entry.to_bytes(4, "little") for entry in table)


TABLE = crc_table()


def crc_register(data):
    register = 0xFFFFFFFF
    for byte in data:
        register = (register >> 8) ^ int.from_bytes(TABLE[((register ^ byte) & 0xFF) * 4:][:4], "little")
    return register


def scramble(data, offset):
    return bytes(b ^ TABLE[(i + offset) % 1024] for i, b in enumerate(data))


def check(handler, script, body):
    problems = []
    if handler.headers.get("User-Agent") != "mac-userAgent":
        problems.append("user agent %r" % handler.headers.get("User-Agent"))
    if script.get("expect_host") and handler.headers.get("Host") != script["expect_host"]:
        problems.append("host %r" % handler.headers.get("Host"))
    pairs = [piece.split("=", 1) for piece in body.split("&")]
    if [key for key, _ in pairs] != KEYS:
        problems.append("keys %r" % [key for key, _ in pairs])
    fields = {}
    for key, raw in pairs:
        value = urllib.parse.unquote(raw)
        if urllib.parse.quote(value, safe="") != raw:
            problems.append("%s not percent-encoded: %r" % (key, raw))
        fields[key] = value
    expected_key = hashlib.md5((APP_ID + APP_KEY + fields.get("clientver", "") +
                                fields.get("clienttime", "")).encode()).hexdigest()
    if fields.get("key") != expected_key:
        problems.append("key digest")
    random = None
    try:
        c = int(fields["c"]) & 0xFFFFFFFF
        text = scramble(base64.b64decode(fields["p"], validate=True), c)
        if crc_register(text) != c:
            problems.append("c is not the register of p")
        random = int(text.decode())
        if not 0 <= random < 2 ** 31 or text.decode() != str(random):
            problems.append("random text %r" % text)
    except (KeyError, ValueError) as error:
        problems.append("p/c: %s" % error)
    for key in ("plats", "url_host_map"):
        try:
            fields[key] = json.loads(fields.get(key, ""))
        except ValueError:
            problems.append("%s is not JSON" % key)
    return problems, random, fields


class Handler(loopback_http.Handler):
    def do_POST(self):
        body = self.rfile.read(int(self.headers.get("Content-Length") or 0)).decode()
        name = self.path.strip("/") or "root"
        with open(os.path.join(FOLDER, name + ".json")) as f:
            script = json.load(f)
        if "sequence" in script:
            with ANSWERED_LOCK:
                answered = ANSWERED.get(name, 0)
                ANSWERED[name] = answered + 1
            script = script["sequence"][min(answered, len(script["sequence"]) - 1)]
        problems, random, fields = check(self, script, body)
        with open(os.path.join(FOLDER, "requests.log"), "a") as log:
            log.write(json.dumps({"problems": problems, "random": random, "fields": fields}) + "\n")
        mode = script.get("mode", "ok")
        if mode == "never":
            time.sleep(3600)
        if problems or mode == "status0":
            return self.answer(200, json.dumps({"status": 0, "problems": problems}).encode())
        if mode == "nojson":
            return self.answer(200, b"<html>busy</html>")
        reply = {"status": 1, "isp": script.get("isp", 0), "area": script.get("area", 0)}
        for key in ("data", "url_host_map"):
            if key in script:
                plain = json.dumps(script[key], separators=(",", ":")).encode()
                reply[key] = base64.b64encode(scramble(plain, random)).decode()
        if "raw_data" in script:
            reply["data"] = base64.b64encode(scramble(script["raw_data"].encode(), random)).decode()
        if mode == "badbase64":
            reply["data"] = "%%%not base64%%%"
        self.answer(503 if mode == "503" else 200, json.dumps(reply).encode())


loopback_http.serve(Handler)
