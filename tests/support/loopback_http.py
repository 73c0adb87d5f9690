"""What the tests' Python HTTP services share: a quiet HTTP/1.1 handler with
a reply helper, and a threaded server that prints its port on stdout (the
test reads it) and serves until the test kills it or goes: its standard
input is a pipe from the test, and its end ends the service."""
import http.server
import os
import ssl
import sys
import threading


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass  # the tests read their own request logs, not the server's

    def answer(self, status, body, extra=()):
        self.send_response(status)
        for name, value in extra:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)


class _Server(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def handle_error(self, request, address):
        pass  # clients that hang up early are part of the tests


def _exit_with_parent():
    # A test that crashes or is killed never stops its service itself.
    sys.stdin.read()
    os._exit(0)


def serve(handler, address=("127.0.0.1", 0), certificate=None, also=()):
    """Serves forever; `certificate` is (certificate file, key file) for https.
    `also` names more loopback hosts served on the same port, so that one
    service can stand behind several ways to a host."""
    def made(where):
        made_server = _Server(where, handler)
        if certificate:
            context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
            context.load_cert_chain(*certificate)
            made_server.socket = context.wrap_socket(made_server.socket, server_side=True)
        return made_server

    threading.Thread(target=_exit_with_parent, daemon=True).start()
    server = made(address)
    for host in also:
        threading.Thread(target=made((host, server.server_address[1])).serve_forever, daemon=True).start()
    print(server.server_address[1], flush=True)
    server.serve_forever()
