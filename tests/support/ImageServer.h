#pragma once

#include "support/ChildProcess.h"
#include "support/TempDir.h"

#include <filesystem>
#include <string>
#include <vector>

namespace test {

/// image_server.py on ADDRESS: serves the files of its folder by name, and
/// holds "/hold/NAME" until `release` is called. Its log tells what reached
/// it. Stops when the object goes.
class ImageServer {
public:
    explicit ImageServer(const std::string& address = "127.0.0.1", int port = 0);

    int port() const { return port_; }
    const std::filesystem::path& folder() const { return folder_.path(); }
    /// "http://ADDRESS:PORT/PATH" with `host` in place of the address.
    std::string url(const std::string& path, const std::string& host = "127.0.0.1") const;
    void release() const;
    /// "METHOD PATH HOST" for each request so far.
    std::vector<std::string> requests() const;

private:
    TempDir folder_;
    TempDir logFolder_;
    ChildProcess process_;
    int port_ = 0;
};

}  // namespace test
