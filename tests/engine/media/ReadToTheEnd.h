#pragma once

#include "engine/media/source/DataSource.h"

#include <cstdint>
#include <future>

namespace test {

/// Reads the source on a thread of its own until a read gives no bytes, and
/// answers that read's result.
inline std::future<int> readToTheEnd(PlimoPlayer::DataSource& source) {
    return std::async(std::launch::async, [&source] {
        std::uint8_t buffer[4096];
        int n = 0;
        while ((n = source.read(buffer, sizeof buffer)) > 0) {
        }
        return n;
    });
}

}  // namespace test
