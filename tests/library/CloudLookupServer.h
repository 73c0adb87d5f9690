/*
 * Gives the lookup tests a real HTTP server and a way to point the application at it.
 * CloudLookupServer makes a key pair, names the public half in an environment variable and starts
 * a Python process; tests leave scripts for it and read its requests back through files in one
 * temporary folder. ScopedDownloadConfig lays settings over the shared configuration and puts the
 * former ones back at the end of its scope.
 */
#pragma once

#include "foundation/config/ZQConfigEntity.h"
#include "platform/files/AtomicFile.h"
#include "platform/value/Json.h"
#include "platform/value/Value.h"
#include "support/ChildProcess.h"
#include "support/Process.h"
#include "support/RequestLog.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace test {

/// A cloud_lookup_server.py on loopback with a fresh RSA key pair whose
/// public half the application reads (through "PLIMO_PUBLIC_KEY_FILE") for
/// the scope of the object.
class CloudLookupServer {
public:
    CloudLookupServer()
        : keysMade_(makeKeys(folder_)),
          publicKey_("PLIMO_PUBLIC_KEY_FILE", (folder_ / "public.pem").string()),
          process_({"/usr/bin/python3", std::string(LIBRARY_TEST_DIR) + "/cloud_lookup_server.py",
                    folder_.path().string()}) {
        // The server prints its port as its first line, and waiting for the line break makes sure
        // that the number is complete. Without such a line port_ stays 0 and the expectation below
        // fails.
        if (process_.readUntil("\n")) port_ = std::stoi(process_.output());
        EXPECT_TRUE(keysMade_) << "openssl could not make the key pair";
        EXPECT_NE(port_, 0) << "the server did not start";
    }

    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
    const std::filesystem::path& folder() const { return folder_.path(); }

    /// {path: script}; see cloud_lookup_server.py.
    void setScripts(const plat::Value& scripts) const {
        plat::writeFileAtomically(folder_ / "script.json", plat::json::serialize(scripts));
    }

    /// One dictionary per request so far, in order.
    std::vector<plat::Value> requests() const { return readRequestLog(folder_ / "requests.log"); }

private:
    static bool makeKeys(const TempDir& folder) {
        const std::string privateKey = (folder / "private.pem").string();
        return runProcess({"openssl", "genrsa", "-out", privateKey, "1024"}).exitCode == 0 &&
               runProcess({"openssl", "rsa", "-in", privateKey, "-pubout", "-out", (folder / "public.pem").string()})
                       .exitCode == 0;
    }

    // Members are built in this order and destroyed in reverse: the folder must exist before the
    // keys are written into it, the variable is set before the process starts, and the folder
    // outlives the process.
    TempDir folder_;
    bool keysMade_;
    ScopedEnv publicKey_;
    ChildProcess process_;
    int port_ = 0;
};

/// Sets keys of the network configuration's downloaded layer for a scope.
class ScopedDownloadConfig {
public:
    explicit ScopedDownloadConfig(const plat::Dictionary& values)
        : saved_(ZQConfigEntity::shared().getDownloadConfig()) {
        // Works on a copy of the present settings, so keys that are not named keep their values.
        plat::Dictionary config = saved_;
        for (const auto& [key, value] : values) config.set(key, value);
        ZQConfigEntity::shared().setDownloadConfig(config);
    }
    // Puts back the whole dictionary and not just the changed keys, so nested scopes must end in
    // reverse order.
    ~ScopedDownloadConfig() { ZQConfigEntity::shared().setDownloadConfig(saved_); }
    // A copy would restore the saved settings a second time, at the end of its own life.
    ScopedDownloadConfig(const ScopedDownloadConfig&) = delete;
    ScopedDownloadConfig& operator=(const ScopedDownloadConfig&) = delete;

private:
    plat::Dictionary saved_;
};

}  // namespace test
