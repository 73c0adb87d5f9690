"""Serves one file over HTTP/1.1 on loopback with os.sendfile, so that a
client benchmark measures the client and not the server: GET with an
optional "Range: bytes=a-b". Prints its port, then serves until its standard
input closes. Usage: sendfile_server.py FILE"""
import http.server
import os
import sys
import threading

PATH = sys.argv[1]


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def do_GET(self):
        size = os.path.getsize(PATH)
        first, last = 0, size - 1
        wanted = self.headers.get("Range")
        if wanted and wanted.startswith("bytes="):
            a, _, b = wanted[len("bytes="):].partition("-")
            first = int(a)
            last = min(int(b), size - 1) if b else size - 1
            self.send_response(206)
            self.send_header("Content-Range", "bytes %d-%d/%d" % (first, last, size))
        else:
            self.send_response(200)
        self.send_header("Content-Length", str(last - first + 1))
        self.end_headers()
        self.wfile.flush()
        with open(PATH, "rb") as f:
            offset, left = first, last - first + 1
            while left > 0:
                sent = os.sendfile(self.connection.fileno(), f.fileno(), offset, left)
                if sent == 0:
                    break
                offset += sent
                left -= sent

    do_POST = do_GET


def exit_with_parent():
    sys.stdin.read()
    os._exit(0)


threading.Thread(target=exit_with_parent, daemon=True).start()
server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
print(server.server_address[1], flush=True)
server.serve_forever()
