#pragma once

#include "platform/files/FileDescriptor.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

/// Crashes that the next start has not yet reported: the crash handler
/// appends one line, the crash time in milliseconds since 1970, a tab and the
/// reason, through a descriptor opened in advance, and the next start takes
/// them. Nothing is parsed or allocated on the crash path.
///
/// Threads: `open` once at start, before the crash handlers are installed;
/// `record` from the crash handler (async-signal-safe); `take` from any thread.
class CrashMarker {
public:
    struct Crashes {
        std::size_t count = 0;
        std::string lastReason;
        /// Milliseconds since 1970 of the last crash; 0 without one.
        std::int64_t lastTime = 0;
    };

    static CrashMarker& shared();
    /// "crash.marker" in the "Others" folder: where start-up opens the marker
    /// and where the run statistics take it.
    static std::filesystem::path markerFile();

    /// Opens (creates) the marker file for appending.
    bool open(const std::filesystem::path& file);
    void record(std::string_view reason) noexcept;

    /// The crashes marked in the file, which is then emptied.
    static Crashes take(const std::filesystem::path& file);

private:
    plat::FileDescriptor fd_;
};
