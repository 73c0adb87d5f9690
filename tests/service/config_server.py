"""A configuration server for the tests, written from the wire format alone.

Usage: config_server.py FOLDER APP_KEY USER_KEY USER_IV. Prints its port,
then serves until terminated. A GET to /NAME?QUERY answers from
FOLDER/NAME.json, a dictionary of scripts by the request's "cursor_id"
("*" for any other):

  {"status": 1, "errcode": N, "error": "...",
   "data": {"cursor_id": N, "need_next_time": 0|1, "profile": {...}},
   "profile_text": "..." (sent as the profile as it stands),
   "body": "..." (sent as the whole body as it stands)}

A "profile" dictionary is sent packed: zlib, Base64, the text cut into four
equal parts and shuffled so that joining parts 2, 0, 3, 1 gives it back.

Every request is checked (the "signature" digest, "user" deciphered with
openssl) and logged as one JSON line in FOLDER/requests.log:
{"problems": [...], "fields": {...}, "user": "<deciphered>"}.
"""
import base64
import hashlib
import json
import os
import subprocess
import sys
import urllib.parse
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import loopback_http  # noqa: E402

FOLDER, APP_KEY, USER_KEY, USER_IV = sys.argv[1:5]
# The client joins the parts in this order; the server lays them out to match.
JOIN_ORDER = [2, 0, 3, 1]


def pack_profile(profile):
    text = base64.b64encode(zlib.compress(json.dumps(profile).encode())).decode()
    quarter = len(text) // 4
    parts = [text[i * quarter:(i + 1) * quarter] for i in range(4)]
    shuffled = [None] * 4
    for position, index in enumerate(JOIN_ORDER):
        shuffled[index] = parts[position]
    return "".join(shuffled)


def decipher_user(hex_text):
    # The key and IV are texts whose characters are the key bytes.
    result = subprocess.run(["openssl", "enc", "-d", "-aes-256-cbc", "-K", USER_KEY.encode().hex(),
                             "-iv", USER_IV.encode().hex()],
                            input=bytes.fromhex(hex_text), capture_output=True)
    if result.returncode != 0:
        raise ValueError(result.stderr.decode())
    return result.stdout.decode()


def check(query):
    problems = []
    pairs = urllib.parse.parse_qsl(query, keep_blank_values=True)
    fields = dict(pairs)
    signature = fields.pop("signature", None)
    signed = "".join("%s=%s" % (key, fields[key]) for key in sorted(fields))
    if signature != hashlib.md5((APP_KEY + signed + APP_KEY).encode()).hexdigest():
        problems.append("signature")
    user = None
    try:
        user = decipher_user(fields.get("user", ""))
    except ValueError as error:
        problems.append("user: %s" % error)
    return problems, fields, user


class Handler(loopback_http.Handler):
    def do_GET(self):
        path, _, query = self.path.partition("?")
        problems, fields, user = check(query)
        with open(os.path.join(FOLDER, "requests.log"), "a") as log:
            log.write(json.dumps({"problems": problems, "fields": fields, "user": user}) + "\n")
        with open(os.path.join(FOLDER, path.strip("/") + ".json")) as f:
            scripts = json.load(f)
        script = scripts.get(fields.get("cursor_id"), scripts.get("*", {}))
        if "body" in script:
            body = script["body"].encode()
        else:
            reply = {key: script[key] for key in ("status", "errcode", "error") if key in script}
            if "data" in script:
                data = dict(script["data"])
                if isinstance(data.get("profile"), dict):
                    data["profile"] = pack_profile(data["profile"])
                if "profile_text" in script:
                    data["profile"] = script["profile_text"]
                reply["data"] = data
            body = json.dumps(reply).encode()
        self.send_response(200)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)


loopback_http.serve(Handler)
