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

A path without a script gets 404 and an empty body, unless the server was
started with --service as its last argument: then the paths without a
script are served as the upload service itself.

  /auth       grants "grant-FILENAME"
  /init       refuses (error_code 20001) a request without "Authorization";
              otherwise opens a session, whose parts live in
              FOLDER/sessions/UPLOAD_ID/, and answers its id and this host
              ("x-bss-filename" too when FOLDER/files/FILENAME exists)
  /multipart/upload             keeps the part; answers its number and the
                                bytes held (10000 for an unknown session)
  /multipart/query/partnumber   the highest part held and the bytes held
  /multipart/complete           assembles parts 1..partnumber into
                                FOLDER/files/FILENAME (30000 when their MD5
                                is not the "md5" value) and closes the session

FOLDER/open.json tells {"open": sessions open now, "max_open": the most at
once}. Two files steer the parts:

  once.json   {path: script}: answered once instead, then forgotten; a
              script with "partnumber" applies only to that part
  hold.json   {"partnumber": k}: part k is logged, then answered only when
              FOLDER/release holds "answer" (or dropped, unstored, when it
              holds "drop"); FOLDER/held appears while it waits
"""
import hashlib
import json
import os
import shutil
import sys
import threading
import time
import uuid
import urllib.parse

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import loopback_http  # noqa: E402

SERVICE = sys.argv[-1] == "--service"
ARGS = sys.argv[1:-1] if SERVICE else sys.argv[1:]
FOLDER = ARGS[0]
ADDRESS = ARGS[1] if len(ARGS) > 1 else "127.0.0.1"
PORT = int(ARGS[2]) if len(ARGS) > 2 else 0
LOG = os.path.join(FOLDER, "requests.log")
LOCK = threading.Lock()
SESSIONS = os.path.join(FOLDER, "sessions")
FILES = os.path.join(FOLDER, "files")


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


def read_json(name, default):
    try:
        with open(os.path.join(FOLDER, name)) as source:
            return json.load(source)
    except (OSError, ValueError):
        return default


def write_json(name, value):
    temporary = os.path.join(FOLDER, name + ".tmp")
    with open(temporary, "w") as target:
        json.dump(value, target)
    os.replace(temporary, os.path.join(FOLDER, name))


def once_for(path, query):
    with LOCK:
        scripts = read_json("once.json", {})
        script = scripts.get(path)
        if script is None:
            return None
        if "partnumber" in script and query.get("partnumber", [""])[0] != str(script["partnumber"]):
            return None
        del scripts[path]
        write_json("once.json", scripts)
        return script


def count_open(change):
    state = read_json("open.json", {"open": 0, "max_open": 0})
    state["open"] += change
    state["max_open"] = max(state["max_open"], state["open"])
    write_json("open.json", state)


def held_parts(session):
    parts = sorted(int(name) for name in os.listdir(session))
    return parts, sum(os.path.getsize(os.path.join(session, str(part))) for part in parts)


def reply(data=None, error_code=None):
    if error_code is not None:
        return {"status": 0, "error_code": error_code}
    return {"status": 1, "data": data}


class Handler(loopback_http.Handler):
    def service(self, path, query, body):
        """The stateful service's answer as a script, or None to drop."""
        value = {name: values[0] for name, values in query.items()}
        filename = value.get("filename", "")
        if path == "/auth":
            return reply({"authorization": "grant-" + filename})
        session = os.path.join(SESSIONS, os.path.basename(value.get("upload_id", "")) or "-")
        if path == "/init":
            if not self.headers.get("Authorization"):
                return reply(error_code=20001)
            upload_id = uuid.uuid4().hex
            with LOCK:
                os.makedirs(os.path.join(SESSIONS, upload_id))
                count_open(1)
            data = {"external_host": "%s:%d" % (ADDRESS, self.server.server_address[1]),
                    "upload_id": upload_id, "x-bss-bucket": value.get("bucket")}
            if os.path.exists(os.path.join(FILES, filename)):
                data["x-bss-filename"] = filename
            return reply(data)
        if not os.path.isdir(session):
            return reply(error_code=10000)
        if path == "/multipart/upload":
            partnumber = int(value.get("partnumber", "0"))
            if read_json("hold.json", {}).get("partnumber") == partnumber:
                open(os.path.join(FOLDER, "held"), "w").close()
                while True:
                    try:
                        with open(os.path.join(FOLDER, "release")) as word:
                            release = word.read().strip()
                    except OSError:
                        release = None
                    if release in ("answer", "drop"):
                        break
                    time.sleep(0.02)
                if release == "drop":
                    return None
            with open(os.path.join(session, str(partnumber)), "wb") as part:
                part.write(body)
            return reply({"partnumber": partnumber, "total_length": held_parts(session)[1]})
        if path == "/multipart/query/partnumber":
            parts, total = held_parts(session)
            return reply({"partnumber": parts[-1] if parts else 0, "total_length": total})
        if path == "/multipart/complete":
            digest = hashlib.md5()
            os.makedirs(FILES, exist_ok=True)
            assembled = os.path.join(FILES, filename + ".part")
            with open(assembled, "wb") as target:
                for part in range(1, int(value.get("partnumber", "0")) + 1):
                    with open(os.path.join(session, str(part)), "rb") as source:
                        content = source.read()
                    digest.update(content)
                    target.write(content)
            if digest.hexdigest() != value.get("md5"):
                os.remove(assembled)
                return reply(error_code=30000)
            os.replace(assembled, os.path.join(FILES, filename))
            with LOCK:
                shutil.rmtree(session)
                count_open(-1)
            return reply({"partnumber": int(value.get("partnumber", "0")), "x-bss-filename": filename,
                          "x-bss-bucket": value.get("bucket"), "Etag": '"%s"' % digest.hexdigest()})
        return {}

    def route(self):
        parts = urllib.parse.urlsplit(self.path)
        body = self.rfile.read(int(self.headers.get("Content-Length") or 0))
        query = urllib.parse.parse_qs(parts.query, keep_blank_values=True)
        script = once_for(parts.path, query) or script_for(parts.path)
        with LOCK, open(LOG, "a") as log:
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
        if script is None and SERVICE:
            script = self.service(parts.path, query, body)
            if script is None:
                self.close_connection = True
                return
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
