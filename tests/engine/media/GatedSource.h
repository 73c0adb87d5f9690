#pragma once

#include "engine/media/source/DataSource.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <vector>

namespace test {

/// A file's bytes served like a slow network source: reads past `limit`
/// bytes wait until the test raises the limit, stops the source, or (with
/// `failAtLimit`) fail with -5 as a broken transfer would. With the limit
/// at or past the file's size, a read at the end answers 0.
class GatedSource final : public PlimoPlayer::DataSource {
public:
    GatedSource(const std::filesystem::path& path, std::int64_t limit) : DataSource(""), limit_(limit) {
        std::ifstream file(path, std::ios::binary);
        bytes_.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }

    void setLimit(std::int64_t limit) {
        std::lock_guard lock(mutex_);
        limit_ = limit;
        changed_.notify_all();
    }
    void failAtLimit() {
        std::lock_guard lock(mutex_);
        fail_ = true;
        changed_.notify_all();
    }
    /// How many reads wait at the limit now.
    int waiting() {
        std::lock_guard lock(mutex_);
        return waiting_;
    }

    int open() override { return 0; }
    int read(std::uint8_t* buffer, int length) override {
        std::unique_lock lock(mutex_);
        ++waiting_;
        // Once the limit is past the file, its end is the end.
        changed_.wait(lock, [&] { return isStopped() || fail_ || limit_ >= size() || offset_ < limit_; });
        --waiting_;
        if (isStopped()) return 0;
        if (offset_ >= std::min(limit_, size())) return fail_ ? -5 : 0;
        const auto count = std::min<std::int64_t>(length, std::min(limit_, size()) - offset_);
        std::memcpy(buffer, bytes_.data() + offset_, static_cast<std::size_t>(count));
        offset_ += count;
        return static_cast<int>(count);
    }
    std::int64_t seek(std::int64_t offset, int whence) override {
        std::lock_guard lock(mutex_);
        if (whence == kSeekSize) return size();
        if (whence != SEEK_SET || offset < 0 || offset > size()) return -1;
        offset_ = offset;
        return offset;
    }
    bool isSeekable() const override { return true; }
    int close() override { return 0; }
    int stop() override {
        DataSource::stop();
        std::lock_guard lock(mutex_);
        changed_.notify_all();
        return 0;
    }
    int getState() const override { return isStopped() ? 2 : 0; }

private:
    std::int64_t size() const { return static_cast<std::int64_t>(bytes_.size()); }

    std::vector<char> bytes_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::int64_t limit_;
    std::int64_t offset_ = 0;
    bool fail_ = false;
    int waiting_ = 0;
};

}  // namespace test
