"""A scripted SOCKS5 proxy for the client tests: it misbehaves as told.

The one argument is a JSON list with one script per connection; the proxy
serves the connections one after the other, in that order. A script is a
list of steps, one per request the client sends. For each step the proxy
reads one request, prints "N request HEX" (N the connection's index), then
answers: a list of hex chunks is sent chunk by chunk with a pause between
(so that a reply can arrive split), "close" closes the connection, "silent"
says nothing more. After the last step, or when silent, it waits for the
client to close and prints "N peer-closed". "N done" ends each connection.
Prints "port P" first.
"""
import json
import socket
import sys
import time


def say(text):
    print(text, flush=True)


def wait_for_close(client, index):
    while client.recv(1024):
        pass
    say("%d peer-closed" % index)


def serve(client, index, steps):
    for step in steps:
        request = client.recv(1024)
        if not request:
            say("%d peer-closed" % index)
            return
        say("%d request %s" % (index, request.hex()))
        if step == "close":
            return
        if step == "silent":
            break
        for i, chunk in enumerate(step):
            if i:
                time.sleep(0.2)
            client.sendall(bytes.fromhex(chunk))
    wait_for_close(client, index)


def main():
    scripts = json.loads(sys.argv[1])
    server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    server.bind(("127.0.0.1", 0))
    server.listen(len(scripts))
    say("port %d" % server.getsockname()[1])
    for index, steps in enumerate(scripts):
        client, _ = server.accept()
        client.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        try:
            serve(client, index, steps)
        except ConnectionError:
            say("%d peer-closed" % index)
        client.close()
        say("%d done" % index)


if __name__ == "__main__":
    main()
