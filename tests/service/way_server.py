"""An HTTP(S) server that stands for one way to a host in the requester
tests. Usage: way_server.py ADDRESS PORT LOG [CERT KEY]. Binds ADDRESS:PORT
(PORT 0: any), prints its port, then serves until terminated; with CERT and
KEY it speaks TLS. Each request is appended to LOG as "METHOD HOST PATH".

  /status/N   answers status N with the body "ADDRESS METHOD HOST"
  /file/N     answers N bytes "z"
"""
import http.server
import ssl
import sys

ADDRESS, PORT, LOG = sys.argv[1], int(sys.argv[2]), sys.argv[3]


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def route(self):
        host = self.headers.get("Host") or ""
        with open(LOG, "a") as log:
            log.write("%s %s %s\n" % (self.command, host, self.path))
        length = int(self.headers.get("Content-Length") or 0)
        if length:
            self.rfile.read(length)
        status, body = 404, b""
        path = self.path.split("?")[0]
        if path.startswith("/status/"):
            status = int(path[len("/status/"):])
            body = ("%s %s %s" % (ADDRESS, self.command, host)).encode()
        elif path.startswith("/file/"):
            status, body = 200, b"z" * int(path[len("/file/"):])
        self.send_response(status)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)

    do_GET = route
    do_POST = route
    do_HEAD = route


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def handle_error(self, request, address):
        pass


server = Server((ADDRESS, PORT), Handler)
if len(sys.argv) == 6:
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(sys.argv[4], sys.argv[5])
    server.socket = context.wrap_socket(server.socket, server_side=True)
print(server.server_address[1], flush=True)
server.serve_forever()
