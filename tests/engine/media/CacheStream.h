#pragma once

#include "download/stream/PlayerStreamAdapter.h"
#include "engine/download/StreamFiles.h"
#include "engine/download/stream/NetFileStream.h"
#include "engine/download/stream/StreamAutoPtr.h"
#include "support/RecordedCalls.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <span>
#include <utility>
#include <vector>

namespace test {

/// A cache stream of the download engine with the player's view of it, and
/// the requests the player made. The test plays the download: it writes the
/// bytes that arrive, and a read of what has not arrived waits for them.
class CacheStream {
public:
    using Request = std::pair<std::int64_t, std::int32_t>;

    CacheStream(const std::filesystem::path& path, std::int64_t size, bool readOnly = false)
        : file_(engine::StreamAutoPtr<engine::NetFileStream>::Adopt(
              new engine::NetFileStream(path.string(), size, readOnly))),
          player_(plimo::download::PlayerStreamAdapter::Create(file_.get())) {
        file_->SetReaderPositionCallback(
            [this](std::int64_t offset, std::int32_t length) { requests_.add(Request(offset, length)); });
    }
    ~CacheStream() { player_->Release(); }

    PlimoPlayer::NetStreamObject* player() const { return player_; }
    engine::NetFileStream& file() const { return *file_.get(); }

    /// Writes the pattern's bytes and notifies as the download task's job does.
    void put(std::int64_t offset, std::int64_t length) const { put(offset, Pattern(offset, length)); }
    void put(std::int64_t offset, std::span<const std::uint8_t> bytes) const {
        std::int32_t error = 0;
        const auto length = static_cast<std::int32_t>(bytes.size());
        ASSERT_EQ(file_->Write(error, offset, bytes.data(), length), length);
        notify();
    }
    void notify() const {
        file_->AddRef();
        file_->NotifyDataChanged();
    }
    std::vector<Request> requests() { return requests_.snapshot(); }
    bool waitForRequest(const Request& request) {
        return requests_.waitUntil([&](const std::vector<Request>& made) {
            return std::find(made.begin(), made.end(), request) != made.end();
        });
    }

private:
    engine::StreamAutoPtr<engine::NetFileStream> file_;
    PlimoPlayer::NetStreamObject* player_;
    RecordedCalls<Request> requests_;
};

}  // namespace test
