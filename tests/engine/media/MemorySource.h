#pragma once

#include "engine/media/source/DataSource.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace test {

/// A data source over bytes in memory that can pose as a stream source
/// still downloading: only the first `present` bytes count as arrived
/// (reads still serve every byte, as the download would catch up).
/// A stopped source reads 0 and reports state 2, like the blocking sources.
class MemorySource final : public PlimoPlayer::DataSource {
public:
    MemorySource(std::vector<std::uint8_t> bytes, const char* url = "") : DataSource(url), bytes_(std::move(bytes)) {}

    static std::vector<std::uint8_t> load(const std::filesystem::path& path) {
        std::ifstream file(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    }

    void poseAsStream(std::int64_t present, int status) {
        type_ = kStream;
        present_ = present;
        status_ = status;
    }

    int open() override { return 0; }
    int read(std::uint8_t* buffer, int length) override {
        ++reads_;
        if (isStopped()) return 0;
        const auto count = std::min<std::int64_t>(length, static_cast<std::int64_t>(bytes_.size()) - offset_);
        if (count <= 0) return 0;
        std::memcpy(buffer, bytes_.data() + offset_, static_cast<std::size_t>(count));
        offset_ += count;
        return static_cast<int>(count);
    }
    std::int64_t seek(std::int64_t offset, int whence) override {
        const auto size = static_cast<std::int64_t>(bytes_.size());
        if (whence == kSeekSize) return size;
        if (whence != SEEK_SET || offset < 0 || offset > size) return -1;
        offset_ = offset;
        return offset;
    }
    bool isSeekable() const override { return true; }
    int close() override { return 0; }
    int getState() const override { return isStopped() ? 2 : 0; }
    int getType() const override { return type_; }
    int getStreamStatus() const override { return status_; }
    std::int64_t getValidLength(std::int64_t offset) const override {
        return offset < present_ ? present_ - offset : 0;
    }

    int reads() const { return reads_; }

private:
    std::vector<std::uint8_t> bytes_;
    std::int64_t offset_ = 0;
    int type_ = kFile;
    std::int64_t present_ = 0;
    int status_ = 0;
    std::atomic<int> reads_{0};
};

}  // namespace test
