"""Stands for the two cloud playlist services and the album, singer-photo
and avatar searches in the lookup tests.

Usage: cloud_lookup_server.py FOLDER. Binds 127.0.0.1 on any port, prints the
port, then serves until terminated.

Paths under /cloudlist/ and /doduza/ are the playlist services. Their query
value "p" is opened with `openssl pkeyutl -decrypt` and FOLDER/private.pem;
the "aes" passphrase inside gives the body cipher (AES-128-CBC, key and IV
the two halves of the passphrase's hex MD5), and `openssl enc` deciphers the
request body and enciphers the reply: an implementation of the cipher apart
from the client's.

Every request is appended to FOLDER/requests.log as one JSON line:
{"path", "query" (urllib.parse.parse_qs), "raw_query", "body" (the body's
text; for the playlist services deciphered, null when that failed),
"body_length", "p" (the opened "p" as JSON, or null)}.

What to answer is read from FOLDER/script.json at each request, keyed by
path; a path without a script gets 404 and an empty body. A script is an
object:

  status   the HTTP status (200)
  json     a value sent as JSON; enciphered on the playlist paths
  text     a text sent as it stands, never enciphered
  file     the name of a file in FOLDER sent as it stands (also to GET
           and HEAD, so the service can serve the pictures it names)
  drop     close the connection without answering
"""
import hashlib
import json
import os
import subprocess
import sys
import threading
import urllib.parse

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import loopback_http  # noqa: E402

FOLDER = sys.argv[1]
LOG = os.path.join(FOLDER, "requests.log")
LOCK = threading.Lock()
PLAYLIST_PREFIXES = ("/cloudlist/", "/doduza/")


def openssl(arguments, data):
    done = subprocess.run(["openssl"] + arguments, input=data, capture_output=True)
    return done.stdout if done.returncode == 0 else None


def open_p(p_hex):
    try:
        cipher = bytes.fromhex(p_hex)
    except ValueError:
        return None
    opened = openssl(["pkeyutl", "-decrypt", "-inkey", os.path.join(FOLDER, "private.pem"),
                      "-pkeyopt", "rsa_padding_mode:pkcs1"], cipher)
    try:
        return json.loads(opened) if opened is not None else None
    except ValueError:
        return None


def body_cipher(passphrase):
    digest = hashlib.md5(passphrase.encode()).hexdigest()
    return ["-K", digest[:16].encode().hex(), "-iv", digest[16:].encode().hex()]


def script_for(path):
    try:
        with open(os.path.join(FOLDER, "script.json")) as scripts:
            return json.load(scripts).get(path)
    except (OSError, ValueError):
        return None


class Handler(loopback_http.Handler):
    def do_POST(self):
        url = urllib.parse.urlsplit(self.path)
        body = self.rfile.read(int(self.headers.get("Content-Length") or 0))
        query = urllib.parse.parse_qs(url.query, keep_blank_values=True)
        playlist = url.path.startswith(PLAYLIST_PREFIXES)
        opened = open_p(query.get("p", [""])[0]) if playlist else None
        cipher = body_cipher(str(opened.get("aes"))) if isinstance(opened, dict) else None
        text = body
        if playlist and body:
            text = openssl(["enc", "-d", "-aes-128-cbc"] + cipher, body) if cipher else None
        with LOCK, open(LOG, "a") as log:
            log.write(json.dumps({"path": url.path, "query": query, "raw_query": url.query,
                                  "body": text.decode("utf-8", "replace") if text is not None else None,
                                  "body_length": len(body), "p": opened}) + "\n")

        script = script_for(url.path)
        if script is None:
            return self.answer(404, b"")
        if script.get("drop"):
            self.close_connection = True
            return
        if "json" in script:
            reply = json.dumps(script["json"]).encode()
            if playlist:
                reply = openssl(["enc", "-aes-128-cbc"] + cipher, reply) if cipher else b""
        elif "file" in script:
            with open(os.path.join(FOLDER, script["file"]), "rb") as served:
                reply = served.read()
        else:
            reply = script.get("text", "").encode()
        self.answer(script.get("status", 200), reply)

    do_GET = do_POST
    do_HEAD = do_POST  # the image downloader probes a picture's host first


loopback_http.serve(Handler)
