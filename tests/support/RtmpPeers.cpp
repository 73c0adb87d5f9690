#include "support/RtmpPeers.h"

#include "support/Sockets.h"
#include "support/Wait.h"

#include <cstdio>
#include <fstream>
#include <sstream>

namespace test {

namespace {

// Arguments are the mode, a number and a text. Connections are served one at a time, each
// announced by a "connection" line, and hold() keeps one open until the client ends it. Chunks
// rebuilds messages from interleaved chunks, following the client's set-chunk-size message (type
// 1), and keeps the bytes as received, headers included, which video mode prints as hex. Sending
// stays at 128 bytes a chunk with one-byte headers between: a 300-byte body goes as 128, 128 and
// 44. That header has room for csid 2 to 63 only.
const char* const kPeer = R"(
import socket, struct, sys
mode, value, chunks = sys.argv[1], int(sys.argv[2]), sys.argv[3]

def exact(c, n):
    data = b''
    while len(data) < n:
        more = c.recv(n - len(data))
        if not more:
            raise EOFError
        data += more
    return data

def string(s):
    b = s.encode()
    return b'\x02' + struct.pack('>H', len(b)) + b

def number(x):
    return b'\x00' + struct.pack('>d', x)

def obj(pairs):
    out = b'\x03'
    for key, value in pairs:
        out += struct.pack('>H', len(key)) + key.encode() + value
    return out + b'\x00\x00\x09'

def send(c, csid, kind, stream, body, time=0):
    out = bytes([csid]) + time.to_bytes(3, 'big') + len(body).to_bytes(3, 'big') + bytes([kind]) + struct.pack('<I', stream)
    out += body[:128]
    body = body[128:]
    while body:
        out += bytes([0xC0 | csid]) + body[:128]
        body = body[128:]
    c.sendall(out)

class Chunks:
    def __init__(self, c):
        self.c, self.size, self.heads, self.bodies, self.raws = c, 128, {}, {}, {}
    def message(self):
        while True:
            raw = exact(self.c, 1)
            fmt, csid = raw[0] >> 6, raw[0] & 0x3f
            if csid == 0:
                raw += exact(self.c, 1); csid = 64 + raw[-1]
            elif csid == 1:
                raw += exact(self.c, 2); csid = 64 + raw[-2] + 256 * raw[-1]
            head = self.heads.get(csid, [0, 0, 0, 0])
            if fmt < 3:
                h = exact(self.c, [11, 7, 3][fmt]); raw += h
                head = list(head)
                head[0] = int.from_bytes(h[0:3], 'big')
                if fmt < 2:
                    head[1], head[2] = int.from_bytes(h[3:6], 'big'), h[6]
                if fmt == 0:
                    head[3] = struct.unpack('<I', h[7:11])[0]
                if head[0] == 0xffffff:
                    raw += exact(self.c, 4)
            self.heads[csid] = head
            body = self.bodies.get(csid, b'')
            part = exact(self.c, min(self.size, head[1] - len(body)))
            body += part
            self.raws[csid] = self.raws.get(csid, b'') + raw + part
            if len(body) < head[1]:
                self.bodies[csid] = body
                continue
            self.bodies[csid] = b''
            whole = self.raws.pop(csid)
            if head[2] == 1:
                self.size = struct.unpack('>I', body[:4])[0]
            return head[2], body, whole

def name(body):
    if body[:1] != b'\x02':
        return ''
    n = struct.unpack('>H', body[1:3])[0]
    return body[3:3 + n].decode('latin1')

def txn(body):
    n = struct.unpack('>H', body[1:3])[0]
    return struct.unpack('>d', body[4 + n:12 + n])[0]

def handshake(c):
    c0c1 = exact(c, 1537)
    c.sendall(b'\x03' + bytes(1536) + c0c1[1:])
    exact(c, 1536)

def wait_for(reader, wanted):
    while True:
        kind, body, raw = reader.message()
        if kind == 0x14 and name(body) == wanted:
            return body, raw

def hold(c):
    try:
        while c.recv(4096):
            pass
    except OSError:
        pass

def status(code):
    return string('onStatus') + number(0) + b'\x05' + obj([('level', string('status')), ('code', string(code)),
                                                        ('description', string(''))])

def play(c, reader):
    body, _ = wait_for(reader, 'connect')
    send(c, 3, 0x14, 0, string('_result') + number(txn(body)) + obj([('fmsVer', string('FMS/3,0,1,123'))]) +
         obj([('level', string('status')), ('code', string('NetConnection.Connect.Success'))]))
    body, _ = wait_for(reader, 'createStream')
    send(c, 3, 0x14, 0, string('_result') + number(txn(body)) + b'\x05' + number(1))
    wait_for(reader, 'play')
    send(c, 5, 0x14, 1, status('NetStream.Play.Start'))

def script(text):
    key = 'Quilmany'
    # librtmp passes on only the script messages that begin "onMetaData".
    return (string('onMetaData') + string('myscriptdata') + b'\x03' + struct.pack('>H', len(key)) + key.encode() + b'\x02' +
            struct.pack('>H', len(text)) + text.encode() + b'\x00\x00\x09')

server = socket.socket()
server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
server.bind(('127.0.0.1', 0))
server.listen(8)
print(server.getsockname()[1], flush=True)
while True:
    c, _ = server.accept()
    print('connection', flush=True)
    try:
        handshake(c)
        reader = Chunks(c)
        if mode in ('redirect', 'forever'):
            wait_for(reader, 'connect')
            port = value if mode == 'redirect' else server.getsockname()[1]
            send(c, 3, 0x14, 0, string('onRedirect') + number(0) + b'\x05' +
                 obj([('HostIP', string('127.0.0.1')), ('HostPort', number(port))]))
            hold(c)
        elif mode == 'close':
            wait_for(reader, 'connect')
        elif mode == 'silent':
            wait_for(reader, 'connect')
            hold(c)
        elif mode == 'video':
            play(c, reader)
            while True:
                _, raw = wait_for(reader, 'receiveVideo')
                print('video ' + raw.hex(), flush=True)
        elif mode == 'script':
            play(c, reader)
            # librtmp holds back the stream's start until a message has a time.
            for at, text in enumerate(chunks.split('|')):
                send(c, 6, 0x12, 1, script(text), at + 1)
            c.shutdown(socket.SHUT_WR)
            hold(c)
    except (EOFError, OSError):
        pass
    c.close()
)";

// These words must match the ones kPeer compares with. The empty word for a value no case names
// would match no branch there, so the peer would close right after the handshake.
const char* modeName(ScriptedRtmpPeer::Mode mode) {
    switch (mode) {
        case ScriptedRtmpPeer::Mode::kRedirect: return "redirect";
        case ScriptedRtmpPeer::Mode::kRedirectForever: return "forever";
        case ScriptedRtmpPeer::Mode::kClose: return "close";
        case ScriptedRtmpPeer::Mode::kSilent: return "silent";
        case ScriptedRtmpPeer::Mode::kPlayVideo: return "video";
        case ScriptedRtmpPeer::Mode::kPlayScript: return "script";
    }
    return "";
}

}  // namespace

// -re paces the tone at real time, so it streams for about `seconds`; -listen 1 makes ffmpeg the
// server, for one client. The command line reads port_, so the class must declare port_ ahead of
// process_, since members are initialised in declaration order.
FfmpegRtmpServer::FfmpegRtmpServer(int seconds)
    : port_(closedPort()),
      process_({"/usr/bin/ffmpeg", "-nostdin", "-loglevel", "error", "-re", "-f", "lavfi", "-i",
                "sine=f=440:d=" + std::to_string(seconds), "-c:a", "aac", "-f", "flv", "-listen", "1",
                "rtmp://127.0.0.1:" + std::to_string(port_) + "/live/x"}) {}

// Looks without connecting, as a trial connection would use up the one client ffmpeg accepts.
bool FfmpegRtmpServer::ready() const {
    return waitUntil([this] { return isListening(port_); });
}

// `value` matters only to kRedirect, as the port to send the client to, and `chunks` only to
// kPlayScript, which splits it at '|': "a|b" sends a at time 1 and b at time 2.
ScriptedRtmpPeer::ScriptedRtmpPeer(Mode mode, int value, const std::string& chunks)
    : process_({"/usr/bin/python3", "-c", kPeer, modeName(mode), std::to_string(value), chunks}) {
    // The script prints its port after listen(), so a client may connect as soon as port_ is set.
    // std::stoi stops at the newline; without a line, port_ keeps its initial value.
    if (process_.readUntil("\n")) port_ = std::stoi(process_.output());
}

// Reads the IPv4 table only, so a listener on an IPv6 address is not seen; an unreadable table
// gives false.
bool isListening(int port) {
    std::ifstream table("/proc/net/tcp");
    char wanted[16];
    // The table writes ports as four upper-case hex digits after the address, so 8080 is looked
    // for as ":1F90".
    std::snprintf(wanted, sizeof wanted, ":%04X", port);
    std::string line;
    std::getline(table, line);  // the column names
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state;
        fields >> slot >> local >> remote >> state;
        // 0A is the listening state; a connection that merely uses this port does not count.
        if (state == "0A" && local.size() > 5 && local.substr(local.size() - 5) == wanted) return true;
    }
    return false;
}

}  // namespace test
