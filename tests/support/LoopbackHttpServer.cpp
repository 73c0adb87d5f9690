/*
 * Runs an HTTP server, a Python script held in this source, whose answers a test shapes through
 * the query of the URL. The constructor spawns it with a pipe as its output and blocks until the
 * port arrives; the destructor stops it. Both sides share three files beside the served folder:
 * the server appends to the header log and the body log, which headerLog() and mostBodiesAtOnce()
 * read, and releaseHeldAnswers() creates the one it waits for.
 */
#include "support/LoopbackHttpServer.h"

#include "support/Sockets.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <vector>

// Handed to posix_spawnp, so the child gets this process's environment.
extern char** environ;

namespace test {

namespace {

// "script=404,cut" answers the first request for that path and query with 404 and, as the last
// step repeats, later ones with half a body. "drip" is the pause in milliseconds between single
// bytes; "kbps" sends pieces of 16 KiB, so 64 pauses 16384 / 65536 = 0.25 s between them.
// "headdrip" sends a header that never ends. A range "bytes=10-" of a 100-byte file gives bytes 10
// to 99, a length of 90. Notes are written under one lock, so the order of their lines is the
// order of events.
const char* const kServer = R"(
import functools, http.server, os, re, sys, threading, time, urllib.parse
folder, log = sys.argv[1], sys.argv[2]
bodies = os.path.join(os.path.dirname(log), 'bodies.log')
released = os.path.join(os.path.dirname(log), 'released')
bodies_lock = threading.Lock()
counts, counts_lock = {}, threading.Lock()
def note(line):
    with bodies_lock, open(bodies, 'a') as f:
        f.write(line + '\n')
class Handler(http.server.SimpleHTTPRequestHandler):
    def do_GET(self):
        with open(log, 'a') as f:
            f.write((self.headers.get('X-Plimo-Test') or '-') + '\n')
        query = urllib.parse.parse_qs(urllib.parse.urlsplit(self.path).query)
        if 'script' in query:
            return self.scripted(query['script'][0].split(','))
        if 'headdrip' in query:
            return self.endless_head(int(query['headdrip'][0]))
        self.drip = int(query.get('drip', ['0'])[0])
        self.kbps = int(query.get('kbps', ['0'])[0])
        wanted = re.fullmatch(r'bytes=(\d+)-(\d*)', self.headers.get('Range') or '')
        path = self.translate_path(self.path)
        if not os.path.isfile(path) or (not wanted and not self.drip and not self.kbps):
            return super().do_GET()
        size = os.path.getsize(path)
        first = int(wanted.group(1)) if wanted else 0
        last = min(int(wanted.group(2) or size - 1), size - 1) if wanted else size - 1
        if first >= size:
            self.send_response(416)
            self.send_header('Content-Range', 'bytes */%d' % size)
            self.end_headers()
            return
        self.send_response(206 if wanted else 200)
        if wanted:
            self.send_header('Content-Range', 'bytes %d-%d/%d' % (first, last, size))
        self.send_header('Content-Type', self.guess_type(path))
        self.send_header('Content-Length', str(last - first + 1))
        self.end_headers()
        with open(path, 'rb') as f:
            f.seek(first)
            self.send_body(f.read(last - first + 1))
    def scripted(self, steps):
        with counts_lock:
            n = counts.get(self.path, 0)
            counts[self.path] = n + 1
        step = steps[min(n, len(steps) - 1)]
        if step == 'held404':
            while not os.path.exists(released):
                time.sleep(0.01)
        if step in ('404', 'held404'):
            self.send_response(404)
            self.send_header('Content-Length', '0')
            self.end_headers()
            return
        if step == 'loop':
            self.send_response(302)
            self.send_header('Location', self.path)
            self.send_header('Content-Length', '0')
            self.end_headers()
            return
        with open(self.translate_path(self.path), 'rb') as f:
            data = f.read()
        size = len(data)
        wanted = re.fullmatch(r'bytes=(\d+)-(\d*)', self.headers.get('Range') or '')
        if step == 'full':
            wanted = None
        first = int(wanted.group(1)) if wanted else 0
        last = min(int(wanted.group(2) or size - 1), size - 1) if wanted else size - 1
        body = data[first:last + 1]
        self.send_response(206 if wanted else 200)
        if wanted:
            total = size + 1 if step == 'total' else size
            self.send_header('Content-Range', 'bytes %d-%d/%d' % (first, last, total))
        if step == 'negative':
            self.send_header('Content-Length', '-5')
        elif step != 'nolength':
            self.send_header('Content-Length', str(len(body)))
        if step in ('nolength', 'negative', 'cut'):
            self.send_header('Connection', 'close')
            self.close_connection = True
        self.end_headers()
        if step == 'cut':
            body = body[:len(body) // 2]
        elif step == 'longer':
            body = body + bytes(100)
        self.wfile.write(body)
        self.wfile.flush()
    def endless_head(self, pause_ms):
        note('+ ' + self.path)
        try:
            self.wfile.write(b'HTTP/1.1 200 OK\r\nX-Pad: ')
            while True:
                self.wfile.flush()
                time.sleep(pause_ms / 1000)
                self.wfile.write(b'a')
        except (BrokenPipeError, ConnectionResetError):
            pass
        finally:
            note('- ' + self.path)
    def send_body(self, data):
        # The end is noted before the last piece goes: a client that has the
        # whole body can never be seen beside it.
        step = 1 if self.drip else 16 * 1024 if self.kbps else max(len(data), 1)
        pause = self.drip / 1000 if self.drip else step / (self.kbps * 1024) if self.kbps else 0
        note('+ ' + self.path)
        ended = False
        try:
            for at in range(0, len(data), step):
                if at:
                    time.sleep(pause)
                if at + step >= len(data):
                    note('- ' + self.path)
                    ended = True
                self.wfile.write(data[at:at + step])
                self.wfile.flush()
        except (BrokenPipeError, ConnectionResetError):
            pass
        finally:
            if not ended:
                note('- ' + self.path)
    def log_message(self, *args):
        pass
class Server(http.server.ThreadingHTTPServer):
    def handle_error(self, request, address):
        pass  # clients that hang up early are normal here
server = Server(('127.0.0.1', 0), functools.partial(Handler, directory=folder))
print(server.server_address[1], flush=True)
server.serve_forever()
)";

}  // namespace

// The names must match those in the script, which derives the last two from the log's folder.
// Servers whose folders have the same parent would share these files, so give each a parent of its
// own.
LoopbackHttpServer::LoopbackHttpServer(const std::filesystem::path& folder)
    : log_(folder.parent_path() / "headers.log"),
      bodies_(folder.parent_path() / "bodies.log"),
      released_(folder.parent_path() / "released") {
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's standard output becomes the pipe, which is how the printed port gets here. The
    // read end is closed in the child, as only this process reads.
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    // Named strings, because `args` keeps bare pointers into them that must hold until the spawn.
    const std::string folderText = folder.string();
    const std::string logText = log_.string();
    // The list has to end with a null pointer. The casts only satisfy the C signature. After "-c"
    // and the script, the folder is sys.argv[1] and the log sys.argv[2].
    std::vector<char*> args = {const_cast<char*>("python3"),       const_cast<char*>("-c"),
                               const_cast<char*>(kServer),         const_cast<char*>(folderText.c_str()),
                               const_cast<char*>(logText.c_str()), nullptr};
    pid_t pid = 0;
    // Returns 0 or an error number and does not use -1 as fork does. "python3" is looked up in
    // PATH.
    const int spawned = ::posix_spawnp(&pid, "python3", &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    // This process's copy of the write end is closed by now. Were it still open, the read below
    // would wait for ever on a server that died without a line.
    if (spawned == 0) {
        // Set only after a successful spawn, since the destructor signals this process.
        pid_ = pid;
        std::string line;
        char c = 0;
        // The first line is the port; a server that dies closes the pipe.
        while (::read(pipeFds[0], &c, 1) == 1 && c != '\n') line += c;
        // An empty line means that the server ended before it could listen; the port is then 0.
        port_ = line.empty() ? 0 : std::stoi(line);
    }
    ::close(pipeFds[0]);
}

LoopbackHttpServer::~LoopbackHttpServer() {
    // The check matters: kill() takes 0 as the whole process group of the caller and -1 as every
    // process it may signal.
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    // Waiting reaps the child, so no zombie is left and the server is gone when the destructor
    // returns.
    int status = 0;
    ::waitpid(pid_, &status, 0);
}

void LoopbackHttpServer::releaseHeldAnswers() const {
    // The server answers once the file is there.
    std::ofstream marker(released_);
}

std::string LoopbackHttpServer::url(const std::string& name) const { return loopbackUrl(port_, name); }

// Replays the body log: '+' is a body begun, '-' one ended. The lines +, +, -, + count 1, 2, 1, 2,
// so the answer is 2. With no log yet it is 0.
int LoopbackHttpServer::mostBodiesAtOnce() const {
    std::ifstream file(bodies_);
    int now = 0;
    int most = 0;
    for (std::string line; std::getline(file, line);) {
        // Any line that does not begin with '+' counts as an end, so the script must write nothing
        // else to this log.
        now += line.starts_with('+') ? 1 : -1;
        most = std::max(most, now);
    }
    return most;
}

// One line for each GET: the value of its X-Plimo-Test header, or "-" when it had none. Empty
// before the first request.
std::string LoopbackHttpServer::headerLog() const {
    std::ifstream file(log_);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

}  // namespace test
