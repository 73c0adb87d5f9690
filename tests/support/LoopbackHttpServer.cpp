#include "support/LoopbackHttpServer.h"

#include "support/Sockets.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <vector>

extern char** environ;

namespace test {

namespace {

const char* const kServer = R"(
import functools, http.server, os, re, sys
folder, log = sys.argv[1], sys.argv[2]
class Handler(http.server.SimpleHTTPRequestHandler):
    def do_GET(self):
        with open(log, 'a') as f:
            f.write((self.headers.get('X-Plimo-Test') or '-') + '\n')
        wanted = re.fullmatch(r'bytes=(\d+)-(\d*)', self.headers.get('Range') or '')
        path = self.translate_path(self.path)
        if not wanted or not os.path.isfile(path):
            return super().do_GET()
        size = os.path.getsize(path)
        first = int(wanted.group(1))
        last = min(int(wanted.group(2) or size - 1), size - 1)
        if first >= size:
            self.send_response(416)
            self.send_header('Content-Range', 'bytes */%d' % size)
            self.end_headers()
            return
        self.send_response(206)
        self.send_header('Content-Range', 'bytes %d-%d/%d' % (first, last, size))
        self.send_header('Content-Length', str(last - first + 1))
        self.end_headers()
        with open(path, 'rb') as f:
            f.seek(first)
            self.wfile.write(f.read(last - first + 1))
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

LoopbackHttpServer::LoopbackHttpServer(const std::filesystem::path& folder)
    : log_(folder.parent_path() / "headers.log") {
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    const std::string folderText = folder.string();
    const std::string logText = log_.string();
    std::vector<char*> args = {const_cast<char*>("python3"), const_cast<char*>("-c"), const_cast<char*>(kServer),
                               const_cast<char*>(folderText.c_str()), const_cast<char*>(logText.c_str()), nullptr};
    pid_t pid = 0;
    const int spawned = ::posix_spawnp(&pid, "python3", &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    if (spawned == 0) {
        pid_ = pid;
        std::string line;
        char c = 0;
        // The first line is the port; a server that dies closes the pipe.
        while (::read(pipeFds[0], &c, 1) == 1 && c != '\n') line += c;
        port_ = line.empty() ? 0 : std::stoi(line);
    }
    ::close(pipeFds[0]);
}

LoopbackHttpServer::~LoopbackHttpServer() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
}

std::string LoopbackHttpServer::url(const std::string& name) const {
    return loopbackUrl(port_, name);
}

std::string LoopbackHttpServer::headerLog() const {
    std::ifstream file(log_);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

}  // namespace test
