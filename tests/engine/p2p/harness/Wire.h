#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

// Little-endian bytes as the peer-to-peer wire tables give them, written and
// read apart from the client's own codecs so that the two check each other.
namespace test::p2p {

using Bytes = std::vector<std::uint8_t>;
using Hash = std::array<std::uint8_t, 16>;

class WireWriter {
public:
    // Room for a block message, so one that carries a block is not grown a
    // byte at a time.
    WireWriter() { bytes_.reserve(1200); }

    WireWriter& U8(std::uint64_t v) { return Int(v, 1); }
    WireWriter& U16(std::uint64_t v) { return Int(v, 2); }
    WireWriter& U32(std::uint64_t v) { return Int(v, 4); }
    WireWriter& U64(std::uint64_t v) { return Int(v, 8); }
    WireWriter& Raw(std::span<const std::uint8_t> data) {
        bytes_.insert(bytes_.end(), data.begin(), data.end());
        return *this;
    }
    WireWriter& ShortText(const std::string& text) {
        U8(text.size());
        return Raw({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
    }
    WireWriter& LongBlock(std::span<const std::uint8_t> data) {
        U16(data.size());
        return Raw(data);
    }
    Bytes Take() { return std::move(bytes_); }

private:
    WireWriter& Int(std::uint64_t v, int width) {
        for (int i = 0; i < width; ++i) bytes_.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
        return *this;
    }
    Bytes bytes_;
};

/// Reads fields in order; a read past the end yields zeros and marks the
/// reader as cut.
class WireReader {
public:
    explicit WireReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    std::uint64_t U8() { return Int(1); }
    std::uint64_t U16() { return Int(2); }
    std::uint64_t U32() { return Int(4); }
    std::uint64_t U64() { return Int(8); }
    Bytes Raw(std::size_t n) {
        Bytes out(n);
        for (auto& byte : out) byte = static_cast<std::uint8_t>(Int(1));
        return out;
    }
    Hash ReadHash() {
        Hash hash{};
        for (auto& byte : hash) byte = static_cast<std::uint8_t>(Int(1));
        return hash;
    }
    std::string ShortText() {
        const Bytes raw = Raw(U8());
        return {raw.begin(), raw.end()};
    }
    Bytes LongBlock() { return Raw(U16()); }
    bool Cut() const { return cut_; }
    bool AtEnd() const { return position_ >= bytes_.size(); }
    std::size_t Position() const { return position_; }

private:
    std::uint64_t Int(int width) {
        std::uint64_t v = 0;
        for (int i = 0; i < width; ++i) {
            if (position_ >= bytes_.size()) {
                cut_ = true;
                continue;
            }
            v |= static_cast<std::uint64_t>(bytes_[position_++]) << (8 * i);
        }
        return v;
    }
    std::span<const std::uint8_t> bytes_;
    std::size_t position_ = 0;
    bool cut_ = false;
};

}  // namespace test::p2p
