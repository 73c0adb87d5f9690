"""A statistics service for the tests, written from the wire format alone.

Usage: statistics_server.py FOLDER APP_KEY PRIVATE_KEY_PEM [HOST...]. Prints
its port, then serves until terminated, on 127.0.0.1 and on every HOST given
(more loopback addresses on the same port: more ways to the service).

FOLDER/expect.json, written by the test, holds what the client must send:
{"uuid", "appid", "appVersion", "channel", "systemName", "guid", "mid"}.

Key exchange: GET /keygen?appid=..&_t=..&s=..&sign=..  Answers from
FOLDER/keygen.json, a list of scripts used one per request (the last one
repeats; a rewritten list starts again):
  {"kind": "ok"|"not_json"|"status0"|"errcode5"|"bad_base64"|"wrong_key"|
           "http503"|"silence",
   "omit": [plain fields left out], "servertime_offset": seconds}
Upload: POST /collect or /apm with the enciphered package as body. Answers
from FOLDER/upload.json the same way: {"errcode": N}, {"text": "..."},
{"kind": "silence"} or {"kind": "drop"} (the connection is closed unanswered).

Switch list: GET /v1/pc?appid=..&clientver=..&clienttime=..&key=..&mid=..
Answers from FOLDER/pc.json, a dictionary from the address reached (or "*")
to a script: {"kind": "http503"}, {"text": "..."} or {"json": {...}}.

Every request is checked and logged as one JSON line in FOLDER/requests.log:
{"path", "method", "names", "fields", "problems": [...],
 "client" (key exchange), "head", "mails": [{"title": [...], "content": {..}}]}.
"""
import base64
import hashlib
import json
import os
import re
import secrets
import socket
import subprocess
import sys
import threading
import time
import urllib.parse

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import loopback_http  # noqa: E402

FOLDER, APP_KEY, PRIVATE_KEY = sys.argv[1:4]
LOCK = threading.Lock()
COUNTS = {}
# What the last successful exchange gave the client: the upload key's parts.
SESSION = {}


def script_for(name):
    # A rewritten script list starts again from its first script.
    with open(os.path.join(FOLDER, name + ".json")) as f:
        text = f.read()
    scripts = json.loads(text)
    with LOCK:
        index = COUNTS.get((name, text), 0)
        COUNTS[(name, text)] = index + 1
    return scripts[min(index, len(scripts) - 1)]


def expected():
    with open(os.path.join(FOLDER, "expect.json")) as f:
        return json.load(f)


def openssl(arguments, data):
    result = subprocess.run(["openssl"] + arguments, input=data, capture_output=True)
    if result.returncode != 0:
        raise ValueError(result.stderr.decode(errors="replace"))
    return result.stdout


def aes(decrypt, key_text, iv_text, data):
    arguments = ["enc", "-aes-256-cbc", "-K", key_text.encode().hex(), "-iv", iv_text.encode().hex()]
    if decrypt:
        arguments.insert(1, "-d")
    return openssl(arguments, data)


def check_query(query, body, problems):
    """The query must hold name=value pairs in name order, each escaped as
    quote(text, safe="/?") would, and a sign over the others and the body."""
    pairs = []
    for piece in query.split("&"):
        name, _, value = piece.partition("=")
        plain_name, plain_value = urllib.parse.unquote(name), urllib.parse.unquote(value)
        if urllib.parse.quote(plain_name, safe="/?") != name or urllib.parse.quote(plain_value, safe="/?") != value:
            problems.append("escaping of " + piece)
        pairs.append((plain_name, plain_value))
    names = [name for name, _ in pairs]
    if names != sorted(names, key=lambda n: n.encode()):
        problems.append("order %s" % names)
    fields = dict(pairs)
    sign = fields.pop("sign", None)
    text = "".join(name + fields[name] for name in sorted(fields, key=lambda n: n.encode()))
    if sign != hashlib.md5(text.encode() + APP_KEY.encode() + body).hexdigest():
        problems.append("sign")
    return names, fields


TITLE_FIELD = re.compile(r"-?(0|[1-9][0-9]*)\Z")


def split_mails(package, expect, problems):
    head_end = package.find(b"\r\n")
    head = package[:head_end + 2].decode(errors="replace")
    rest = package[head_end + 2:]
    mails = []
    while rest:
        end = rest.find(b"\r\n")
        if end < 0:
            problems.append("title without CR LF")
            break
        title = rest[:end].decode(errors="replace").split("\t")
        if len(title) != 6 or not all(TITLE_FIELD.match(field) for field in title):
            problems.append("title %r" % title)
            break
        length = int(title[0])
        content = rest[end + 2:end + 2 + length]
        rest = rest[end + 2 + length:]
        try:
            mails.append({"title": [int(field) for field in title], "content": json.loads(content.decode("utf-8"))})
        except ValueError as error:
            problems.append("content %s" % error)
    wanted = "100\t%d\t%s\t0\t%s\t%s\t%s\t%s\t%s\t%s\r\n" % (
        len(mails), expect["uuid"], expect["appid"], expect["appVersion"], expect["channel"],
        expect["systemName"], expect["guid"], expect["mid"])
    if head != wanted:
        problems.append("head %r, wanted %r" % (head, wanted))
    return head, mails


class Handler(loopback_http.Handler):
    def do_GET(self):
        self.serve(b"")

    def do_POST(self):
        self.serve(self.rfile.read(int(self.headers.get("Content-Length", "0"))))

    def serve(self, body):
        path, _, query = self.path.partition("?")
        if path == "/v1/pc":
            return self.switch_list(query)
        problems = []
        names, fields = check_query(query, body, problems)
        entry = {"path": path, "method": self.command, "names": names, "fields": fields, "problems": problems}
        try:
            if path == "/keygen":
                reply = self.key_exchange(fields, entry)
            else:
                reply = self.upload(fields, body, entry)
        finally:
            with open(os.path.join(FOLDER, "requests.log"), "a") as log:
                log.write(json.dumps(entry) + "\n")
        if reply is None:
            time.sleep(60)  # silence: the client's time-out ends the exchange
            return
        if reply == "drop":
            self.close_connection = True
            self.connection.shutdown(socket.SHUT_RDWR)
            return
        self.answer(*reply)

    def key_exchange(self, fields, entry):
        expect = expected()
        try:
            secret = openssl(["pkeyutl", "-decrypt", "-inkey", PRIVATE_KEY], base64.b64decode(fields.get("s", "")))
            uuid, _, client = secret.decode().partition("\t")
            if uuid != expect["uuid"]:
                entry["problems"].append("uuid %s" % uuid)
            if not re.fullmatch(r"[A-Za-z0-9]{32}", client):
                entry["problems"].append("client string %r" % client)
            entry["client"] = client
        except ValueError as error:
            entry["problems"].append("s: %s" % error)
            return 400, b"{}"
        script = script_for("keygen")
        kind = script.get("kind", "ok")
        plain = {"clienttime": int(fields.get("_t", "0")),
                 "servertime": int(time.time()) + script.get("servertime_offset", 0),
                 "serverstr": secrets.token_hex(8), "cookie": "c/" + secrets.token_hex(6) + "+="}
        for name in script.get("omit", []):
            plain.pop(name)
        key = "Z" * 32 if kind == "wrong_key" else client
        data = base64.b64encode(aes(False, key, uuid[:16], json.dumps(plain).encode())).decode()
        if kind == "ok" and "cookie" in plain and "serverstr" in plain:
            with LOCK:
                SESSION.update(plain, client=client)
        if kind == "silence":
            return None
        if kind == "not_json":
            return 200, b"<html>busy</html>"
        if kind == "http503":
            return 503, b'{"status": 0, "errcode": 503}'
        reply = {"status": 1, "errcode": 0, "data": data}
        if kind == "status0":
            reply["status"] = 0
        if kind == "errcode5":
            reply["errcode"] = 5
        if kind == "bad_base64":
            reply["data"] = "***not base64***"
        return 200, json.dumps(reply).encode()

    def upload(self, fields, body, entry):
        expect = expected()
        with LOCK:
            session = dict(SESSION)
        if fields.get("cookie") != session.get("cookie"):
            entry["problems"].append("cookie")
        uuid = expect["uuid"]
        upload_key = hashlib.md5((uuid + str(session.get("clienttime")) + session.get("client", "") +
                                  session.get("serverstr", "")).encode()).hexdigest()
        try:
            package = aes(True, upload_key, uuid[:16], body)
            entry["head"], entry["mails"] = split_mails(package, expect, entry["problems"])
        except ValueError as error:
            entry["problems"].append("body: %s" % error)
        script = script_for("upload")
        if "text" in script:
            return 200, script["text"].encode()
        if script.get("kind") == "silence":
            return None
        if script.get("kind") == "drop":
            return "drop"
        return 200, json.dumps({"status": 1, "errcode": script.get("errcode", 0)}).encode()

    def switch_list(self, query):
        """Its query is unsigned and unescaped, in a fixed order, with an
        upper-case key over appid, app key, client version and time."""
        expect = expected()
        address = self.connection.getsockname()[0]
        pairs = [piece.partition("=") for piece in query.split("&")]
        names = [name for name, _, _ in pairs]
        fields = {name: value for name, _, value in pairs}
        problems = []
        if names != ["appid", "clientver", "clienttime", "key", "mid"]:
            problems.append("names %s" % names)
        if fields.get("appid") != str(expect["appid"]) or fields.get("clientver") != str(expect["appVersion"]):
            problems.append("appid or clientver")
        if fields.get("mid") != expect["mid"]:
            problems.append("mid")
        text = fields.get("appid", "") + APP_KEY + fields.get("clientver", "") + fields.get("clienttime", "")
        if fields.get("key") != hashlib.md5(text.encode()).hexdigest().upper():
            problems.append("key")
        with open(os.path.join(FOLDER, "requests.log"), "a") as log:
            log.write(json.dumps({"path": "/v1/pc", "address": address, "method": self.command,
                                  "fields": fields, "problems": problems}) + "\n")
        with open(os.path.join(FOLDER, "pc.json")) as f:
            scripts = json.load(f)
        script = scripts.get(address, scripts.get("*", {"kind": "http503"}))
        if script.get("kind") == "http503":
            self.answer(503, b'{"status": 0, "error_code": 503}')
        elif "text" in script:
            self.answer(200, script["text"].encode())
        else:
            self.answer(200, json.dumps(script["json"]).encode())


loopback_http.serve(Handler, also=sys.argv[4:])
