#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace engine {

/// One slice of a file that is downloaded as separate slice files.
struct SliceInfo {
    std::int32_t index = -1;
    std::int64_t offset = 0;  // in the whole file
    std::int64_t length = 0;
    std::array<std::uint8_t, 16> hash{};  // MD5 digest of the slice
    std::vector<std::string> urls;
    std::string fileName;  // the slice's file inside the task's data folder

    bool operator==(const SliceInfo&) const = default;
};

}  // namespace engine
