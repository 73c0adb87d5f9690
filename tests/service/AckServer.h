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

/// The python host-list server of ack_server.py, answering each path from
/// a script the test writes, and logging what it found in each request.
class AckServer {
public:
    AckServer()
        : process_({"/usr/bin/python3", std::string(SERVICE_TEST_DIR) + "/ack_server.py", folder_.path().string(),
                    "0123456789abcdefghijklmnopqrstuv"}) {
        if (process_.readUntil("\n")) port_ = std::stoi(process_.output());
    }

    int port() const { return port_; }

    /// The address of a path whose answer follows `script`.
    std::string address(const std::string& name, const plat::Value& script) const {
        plat::writeFileAtomically(folder_ / (name + ".json"), plat::json::serialize(script));
        return "http://127.0.0.1:" + std::to_string(port_) + "/" + name;
    }

    /// Answers requests to "/" by `script`: the address service 10000 names as
    /// "127.0.0.1" with the server's port.
    void answerRoot(const plat::Value& script) const {
        plat::writeFileAtomically(folder_ / "root.json", plat::json::serialize(script));
    }

    /// One dictionary per request so far: {"problems", "random", "fields"}.
    std::vector<plat::Value> requests() const { return readRequestLog(folder_ / "requests.log"); }

private:
    TempDir folder_;
    ChildProcess process_;
    int port_ = 0;
};

}  // namespace test
