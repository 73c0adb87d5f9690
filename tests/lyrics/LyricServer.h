/*
 * Lets a test run a lyric lookup against a local HTTP server in a child process, or with the
 * network state forced. A test writes routes, points the configured addresses at the server's url,
 * calls runLyricLookup and then reads the request log. Routes and log pass through files in a
 * temporary folder, while the port arrives on the child's output. The scoped types change
 * process-wide shared objects, so they have to stay alive until the lookup has answered.
 */
#pragma once

#include "foundation/config/ZQConfigEntity.h"
#include "lyrics/lookup/LyricGetterBLL.h"
#include "platform/files/AtomicFile.h"
#include "platform/net/Reachability.h"
#include "platform/runloop/RunLoop.h"
#include "platform/value/Json.h"
#include "service/http/ZQHttpRequester.h"
#include "support/ChildProcess.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace test {

/// A lyric_server.py on loopback: the test writes its routes and reads the
/// requests it got.
class LyricServer {
public:
    LyricServer() : process_({"/usr/bin/python3", std::string(LYRIC_TEST_DIR) + "/lyric_server.py", folder_.path()}) {
        // The child's first line is its port number; stoi stops at the newline. Without such a
        // line the port stays 0.
        if (process_.readUntil("\n")) port_ = std::stoi(process_.output());
    }
    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
    void setRoutes(const plat::Value& routes) const {
        plat::writeFileAtomically(folder_ / "routes.json", plat::json::serialize(routes));
    }
    /// Path and query of each request so far.
    std::vector<std::string> requests() const {
        std::vector<std::string> lines;
        const std::string text = plat::readWholeFile(folder_ / "requests.log").value_or("");
        // Takes only lines that end in a newline, so a half-written last entry is left out:
        // "/a\n/b" gives just "/a". A missing log gives an empty list.
        for (std::size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
            lines.push_back(text.substr(start, end - start));
        }
        return lines;
    }

private:
    // Declared before the process, which gets its path: the folder is made first and removed only
    // after the process object is destroyed.
    TempDir folder_;
    ChildProcess process_;
    int port_ = 0;
};

/// Points the network configuration's lyric addresses somewhere for a scope.
class ScopedLyricAddresses {
public:
    ScopedLyricAddresses(const std::string& search, const std::string& download)
        : saved_(ZQConfigEntity::shared().getDownloadConfig()) {
        plat::Dictionary config = saved_;
        // Both keys go first, so an empty argument leaves its address unset instead of keeping the
        // saved one.
        config.erase("NetworkOptionSearchLyric");
        config.erase("NetworkOptionLyricDownload");
        if (!search.empty()) config.set("NetworkOptionSearchLyric", search);
        if (!download.empty()) config.set("NetworkOptionLyricDownload", download);
        ZQConfigEntity::shared().setDownloadConfig(config);
    }
    ~ScopedLyricAddresses() { ZQConfigEntity::shared().setDownloadConfig(saved_); }
    ScopedLyricAddresses(const ScopedLyricAddresses&) = delete;
    ScopedLyricAddresses& operator=(const ScopedLyricAddresses&) = delete;

private:
    plat::Dictionary saved_;
};

// Forces the reachability status for a scope. The end clears the override and does not bring back
// an earlier one, so these do not nest.
class ScopedLyricReachability {
public:
    explicit ScopedLyricReachability(int status) { plat::Reachability::shared().setOverride(status); }
    ~ScopedLyricReachability() { plat::Reachability::shared().setOverride(std::nullopt); }
    ScopedLyricReachability(const ScopedLyricReachability&) = delete;
    ScopedLyricReachability& operator=(const ScopedLyricReachability&) = delete;
};

/// The file download the shell binds to the download manager, made here
/// through the requester directly: a GET into the folder, replacing a file
/// of that name.
inline LyricRequestServices::DownloadFile requesterFileDownload(double timeoutSeconds) {
    return [timeoutSeconds](const std::string& url, const std::filesystem::path& folder, const std::string& fileName,
                            LyricRequestServices::FileHandler handler) {
        // The error code overload keeps a failed removal from throwing; the download goes ahead
        // regardless.
        std::error_code ignored;
        std::filesystem::remove(folder / fileName, ignored);
        plat::UrlRequest request;
        request.url = url;
        request.timeoutInterval = timeoutSeconds;
        ZQHttpRequester::shared().download(
            request, folder / fileName,
            [handler = std::move(handler)](const auto& file, const auto&, const auto& error) { handler(file, error); });
    };
}

/// Runs a lookup on the main thread and the main loop until it answers.
/// Fails when it answers more than once before the main loop is left.
inline std::vector<LyricGetterBLLModel> runLyricLookup(const LyricRequestServices& services,
                                                       const std::optional<std::string>& keyword, std::int64_t duration,
                                                       const std::optional<std::string>& hash, bool isManual) {
    // Shared with the callback, so an answer that comes after this function has returned still
    // writes to live objects. The mutex covers a callback on another thread.
    auto answers = std::make_shared<std::vector<std::vector<LyricGetterBLLModel>>>();
    auto mutex = std::make_shared<std::mutex>();
    std::make_shared<LyricGetterBLL>(services)->getLyricWithKeyword(keyword, duration, hash, isManual, nullptr,
                                                                    [answers, mutex](const auto& records) {
                                                                        std::lock_guard lock(*mutex);
                                                                        answers->push_back(records);
                                                                    });
    const auto answered = [&] {
        std::lock_guard lock(*mutex);
        return !answers->empty();
    };
    // After 30 seconds without an answer the test is marked failed and the list is empty, so
    // callers check the size before indexing.
    if (!plat::RunLoop::main().runUntil(answered, std::chrono::seconds(30))) {
        ADD_FAILURE() << "the lookup did not answer";
        return {};
    }
    std::lock_guard lock(*mutex);
    EXPECT_EQ(answers->size(), 1u) << "the lookup answered more than once";
    return answers->front();
}

}  // namespace test
