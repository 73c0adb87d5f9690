#pragma once

#include "support/Files.h"
#include "support/Process.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace test {

/// One frame of a lavfi source (such as "testsrc=size=64x48") written by the
/// ffmpeg program to `path`, whose extension picks PNG or JPEG, in the
/// pixel format given (ffmpeg's choice when empty).
inline void writeFfmpegImage(const std::string& source, const std::filesystem::path& path,
                             const std::string& pixelFormat = {}) {
    std::vector<std::string> argv = {"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", source, "-frames:v", "1"};
    if (!pixelFormat.empty()) argv.insert(argv.end(), {"-pix_fmt", pixelFormat});
    argv.insert(argv.end(), {"-update", "1", path.string()});
    const auto result = runProcess(argv);
    ASSERT_EQ(result.exitCode, 0) << "ffmpeg could not write " << path;
}

/// The file decoded by the ffmpeg program to RGBA bytes, rows top first. Its
/// JPEG decoder uses the reference integer IDCT, as libjpeg does.
inline std::vector<std::uint8_t> ffmpegRgba(const std::filesystem::path& path) {
    const auto result = runProcess(
        {"ffmpeg", "-v", "error", "-idct", "int", "-i", path.string(), "-f", "rawvideo", "-pix_fmt", "rgba", "-"});
    EXPECT_EQ(result.exitCode, 0) << "ffmpeg could not decode " << path;
    return {result.output.begin(), result.output.end()};
}

}  // namespace test
