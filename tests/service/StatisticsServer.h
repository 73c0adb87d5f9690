#pragma once

#include "platform/files/AtomicFile.h"
#include "platform/value/Json.h"
#include "platform/value/Value.h"
#include "support/ChildProcess.h"
#include "support/Process.h"
#include "support/RequestLog.h"
#include "support/TempDir.h"

#include <filesystem>
#include <string>
#include <vector>

namespace test {

/// A 1024-bit RSA key pair made with openssl for the test's life.
class StatisticsKeyPair {
public:
    StatisticsKeyPair() {
        const auto made = runProcess({"openssl", "genrsa", "-out", privateKey().string(), "1024"});
        const auto exported =
            runProcess({"openssl", "rsa", "-in", privateKey().string(), "-pubout", "-out", publicKey().string()});
        ok_ = made.exitCode == 0 && exported.exitCode == 0;
    }
    bool ok() const { return ok_; }
    std::filesystem::path privateKey() const { return folder_ / "private.pem"; }
    std::filesystem::path publicKey() const { return folder_ / "public.pem"; }

private:
    TempDir folder_;
    bool ok_ = false;
};

/// The python statistics service of statistics_server.py: it checks every
/// request against `expect` and answers from the scripts the test sets.
class StatisticsServer {
public:
    /// `alsoHosts`: more loopback addresses served on the same port.
    StatisticsServer(const StatisticsKeyPair& keys, const std::string& appKey, const plat::Value& expect,
                     const std::vector<std::string>& alsoHosts = {})
        : process_(arguments(keys, appKey, alsoHosts)) {
        plat::writeFileAtomically(folder_ / "expect.json", plat::json::serialize(expect));
        setKeyScripts({plat::Value{{"kind", "ok"}}});
        setUploadScripts({plat::Value{{"errcode", 0}}});
        if (process_.readUntil("\n")) port_ = std::stoi(process_.output());
    }

    int port() const { return port_; }
    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

    /// One script per request from now on, the last one repeating.
    void setKeyScripts(const plat::Array& scripts) { write("keygen.json", scripts); }
    void setUploadScripts(const plat::Array& scripts) { write("upload.json", scripts); }
    /// The switch-list answer by the address reached, or "*" for any.
    void setSwitchScripts(const plat::Value& byAddress) const {
        plat::writeFileAtomically(folder_ / "pc.json", plat::json::serialize(byAddress));
    }

    /// One dictionary per request so far (see statistics_server.py).
    std::vector<plat::Value> requests() const { return readRequestLog(folder_ / "requests.log"); }

private:
    std::vector<std::string> arguments(const StatisticsKeyPair& keys, const std::string& appKey,
                                       const std::vector<std::string>& alsoHosts) const {
        std::vector<std::string> argv{"/usr/bin/python3", std::string(SERVICE_TEST_DIR) + "/statistics_server.py",
                                      folder_.path().string(), appKey, keys.privateKey().string()};
        argv.insert(argv.end(), alsoHosts.begin(), alsoHosts.end());
        return argv;
    }
    void write(const std::string& name, const plat::Array& scripts) const {
        plat::writeFileAtomically(folder_ / name, plat::json::serialize(plat::Value(scripts)));
    }

    TempDir folder_;
    ChildProcess process_;
    int port_ = 0;
};

}  // namespace test
