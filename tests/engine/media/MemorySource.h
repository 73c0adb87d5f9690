/*
 * Stands in for a file in tests by serving a byte vector through the data source interface. Reads
 * and seeks share one offset, which open and close leave alone, so a reopened source goes on where
 * it was.
 */
#pragma once

#include "engine/media/source/DataSource.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

namespace test {

/// A local data source over bytes in memory. A stopped source reads 0, like
/// the blocking sources.
class MemorySource final : public PlimoPlayer::DataSource {
public:
    MemorySource(std::vector<std::uint8_t> bytes, const char* url = "") : DataSource(url), bytes_(std::move(bytes)) {}

    int open() override { return 0; }
    int read(std::uint8_t* buffer, int length) override {
        if (isStopped()) return 0;
        // Clamps to what is left: with 10 bytes, offset 8 and length 4 the count is 2. At the end
        // it is 0.
        const auto count = std::min<std::int64_t>(length, static_cast<std::int64_t>(bytes_.size()) - offset_);
        if (count <= 0) return 0;
        std::memcpy(buffer, bytes_.data() + offset_, static_cast<std::size_t>(count));
        offset_ += count;
        return static_cast<int>(count);
    }
    std::int64_t seek(std::int64_t offset, int whence) override {
        const auto size = static_cast<std::int64_t>(bytes_.size());
        if (whence == kSeekSize) return size;
        // An offset equal to the size is accepted, and the next read then gives 0. A refused seek
        // leaves the offset unchanged.
        if (whence != SEEK_SET || offset < 0 || offset > size) return -1;
        offset_ = offset;
        return offset;
    }
    bool isSeekable() const override { return true; }
    int close() override { return 0; }
    int getType() const override { return kFile; }

private:
    std::vector<std::uint8_t> bytes_;
    std::int64_t offset_ = 0;
};

}  // namespace test
