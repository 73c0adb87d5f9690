#pragma once

#include "support/ChildProcess.h"

#include <filesystem>
#include <memory>
#include <string>

namespace test {

/// lighttpd serving `root` on 127.0.0.1 at a free port, with an access log
/// of each request line, its Range header and status in `workDir`. Stopped
/// when the object goes.
class LighttpdServer {
public:
    /// `kbytesPerSecond` above 0 throttles every connection to that rate;
    /// `port` above 0 is taken in place of a free one (to start a stopped
    /// server again at its address).
    LighttpdServer(const std::filesystem::path& root, const std::filesystem::path& workDir, int kbytesPerSecond = 0,
                   int port = 0);
    ~LighttpdServer();
    LighttpdServer(const LighttpdServer&) = delete;
    LighttpdServer& operator=(const LighttpdServer&) = delete;

    /// The server accepts connections.
    bool started() const { return started_; }
    int port() const { return port_; }
    std::string url(const std::string& name) const;
    /// The access log so far, one "request-line range status" line each.
    std::string accessLog() const;

private:
    std::filesystem::path workDir_;
    std::unique_ptr<ChildProcess> process_;
    int port_ = 0;
    bool started_ = false;
};

}  // namespace test
