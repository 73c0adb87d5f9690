/*
 * Two recording doubles keep what a file reports, so that a test can assert on it afterwards. The
 * file callback locks its mutex in each override and in Fails() and Written(), which lets a test
 * poll those two while a worker still delivers. The public fields and the URL observer are read
 * without a lock, so reading them directly relies on no callback running at that moment.
 */
#pragma once

#include "engine/net/url/UrlObserver.h"
#include "engine/p2p/common/IDownloadFileCallback.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace test {

/// The engine's side of a file: every call recorded.
class RecordingFileCallback final : public plimo_p2p::IDownloadFileCallback {
public:
    void OnFileInfo(std::int64_t size, std::int64_t startOffset) override {
        const std::lock_guard lock(mutex_);
        infos.emplace_back(size, startOffset);
    }
    void OnData(const std::uint8_t* data, std::int32_t length, std::int64_t offset) override {
        const std::lock_guard lock(mutex_);
        ++dataCalls;
        // Grows the buffer to the end of this piece, so pieces may come in any order and a gap
        // reads as zero bytes: 1024 bytes at offset 2048 into an empty buffer make it 3072 long.
        if (content.size() < static_cast<std::size_t>(offset + length)) content.resize(offset + length);
        std::copy(data, data + length, content.begin() + offset);
        // Counts delivered bytes, so a piece that comes twice counts twice here but not in the
        // size of content.
        written += length;
        // A count above 1 shows that a piece starting at this offset was delivered again.
        offsets[offset] += 1;
    }
    void OnFail(plimo_p2p::KDownErrorCode code, bool httpDead) override {
        const std::lock_guard lock(mutex_);
        fails.emplace_back(code, httpDead);
    }
    /// For a file that runs on the manager's worker.
    std::vector<std::pair<std::int32_t, bool>> Fails() const {
        const std::lock_guard lock(mutex_);
        return fails;
    }
    std::int64_t Written() const {
        const std::lock_guard lock(mutex_);
        return written;
    }

    std::vector<std::pair<std::int64_t, std::int64_t>> infos;
    std::int32_t dataCalls = 0;
    std::string content;
    std::int64_t written = 0;
    std::map<std::int64_t, int> offsets;
    std::vector<std::pair<std::int32_t, bool>> fails;

private:
    mutable std::mutex mutex_;
};

/// The URL results a file reports.
class RecordingUrlObserver final : public engine::UrlObserver {
public:
    void OnUrlResult(std::int32_t result, const std::string& url, const std::string&) override {
        results.emplace_back(result, url);
    }
    void OnUrlChanged(const std::string&, const std::string&, const std::string&, const std::string&) override {}

    std::vector<std::pair<std::int32_t, std::string>> results;
};

}  // namespace test
