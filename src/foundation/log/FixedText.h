#pragma once

#include <array>
#include <cstddef>
#include <cstring>
#include <string_view>

namespace applog {

/// Text built in a fixed buffer, cut off when full. Async-signal-safe: the
/// crash path formats its record with it.
template <std::size_t Capacity>
class FixedText {
public:
    void append(std::string_view text) noexcept {
        const std::size_t n = text.size() < Capacity - size_ ? text.size() : Capacity - size_;
        std::memcpy(data_.data() + size_, text.data(), n);
        size_ += n;
    }
    std::string_view view() const noexcept { return {data_.data(), size_}; }

private:
    std::array<char, Capacity> data_{};
    std::size_t size_ = 0;
};

}  // namespace applog
