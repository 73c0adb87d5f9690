/*
 * Writes a lighttpd configuration, starts the server as a child process and tries its port until
 * it answers. started() tells whether that worked, so a test checks it before it uses url().
 */
#include "support/Lighttpd.h"

#include "support/Sockets.h"
#include "support/Wait.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

namespace test {
namespace {

bool acceptsConnections(int port) {
    const Fd fd(::socket(AF_INET, SOCK_STREAM, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
}

// Replaces the file of an earlier attempt, so lighttpd reads the port just picked. At 0 or below
// the rate line is left out and nothing is throttled.
void writeConfig(const std::filesystem::path& file, const std::filesystem::path& root,
                 const std::filesystem::path& workDir, int port, int kbytesPerSecond) {
    std::ofstream out(file);
    out << "server.document-root = \"" << root.string() << "\"\n"
        << "server.bind = \"127.0.0.1\"\n"
        << "server.port = " << port << "\n"
        << "server.errorlog = \"" << (workDir / "error.log").string() << "\"\n"
        << "server.modules = (\"mod_accesslog\")\n"
        << "accesslog.filename = \"" << (workDir / "access.log").string() << "\"\n"
        << "accesslog.format = \"%r %{Range}i %s\"\n"
        << "mimetype.assign = (\".mp3\" => \"audio/mpeg\", \"\" => \"application/octet-stream\")\n";
    if (kbytesPerSecond > 0) out << "connection.kbytes-per-second = " << kbytesPerSecond << "\n";
}

}  // namespace

LighttpdServer::LighttpdServer(const std::filesystem::path& root, const std::filesystem::path& workDir,
                               int kbytesPerSecond, int port)
    : workDir_(workDir) {
    // The port is free when picked but may be taken before lighttpd binds it.
    for (int attempt = 0; attempt < 3 && !started_; ++attempt) {
        // A free port is picked anew for each attempt, while a port the caller gave is tried again
        // as it is.
        port_ = port > 0 ? port : closedPort();
        const std::filesystem::path config = workDir / "lighttpd.conf";
        writeConfig(config, root, workDir, port_, kbytesPerSecond);
        // "-D" keeps lighttpd in the foreground, so the child is the server itself and ends with
        // process_.
        process_ = std::make_unique<ChildProcess>(std::vector<std::string>{"lighttpd", "-D", "-f", config.string()});
        // A program that could not be started is not tried again; started_ stays false.
        if (!process_->started()) return;
        started_ = waitUntil([&] { return acceptsConnections(port_); }, std::chrono::seconds(10));
    }
}

LighttpdServer::~LighttpdServer() = default;

std::string LighttpdServer::url(const std::string& name) const { return loopbackUrl(port_, name); }

// Empty as long as there is no log file.
std::string LighttpdServer::accessLog() const {
    std::ifstream in(workDir_ / "access.log");
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace test
