#pragma once

#include "platform/files/AtomicFile.h"
#include "platform/value/Json.h"
#include "platform/value/Value.h"
#include "support/ChildProcess.h"
#include "support/RequestLog.h"
#include "support/TempDir.h"

#include <string>
#include <vector>

namespace test {

/// The python configuration server of config_server.py, with the keys the
/// service tests' main sets; it answers each path from scripts by cursor.
class ConfigServer {
public:
    ConfigServer()
        : process_({"/usr/bin/python3", std::string(SERVICE_TEST_DIR) + "/config_server.py", folder_.path().string(),
                    "0123456789abcdefghijklmnopqrstuv", "00112233445566778899aabbccddeeff", "0f1e2d3c4b5a6978"}) {
        if (process_.readUntil("\n")) port_ = std::stoi(process_.output());
    }

    int port() const { return port_; }

    /// The address of a path answered by `scripts` ({cursor text or "*": script}).
    std::string address(const std::string& name, const plat::Value& scripts) const {
        plat::writeFileAtomically(folder_ / (name + ".json"), plat::json::serialize(scripts));
        return "http://127.0.0.1:" + std::to_string(port_) + "/" + name;
    }

    /// One dictionary per request so far: {"problems", "fields", "user"}.
    std::vector<plat::Value> requests() const { return readRequestLog(folder_ / "requests.log"); }

private:
    TempDir folder_;
    ChildProcess process_;
    int port_ = 0;
};

}  // namespace test
