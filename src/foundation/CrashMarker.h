#pragma once

#include "platform/files/FileDescriptor.h"

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

/// Crashes that the next start has not yet reported: the crash handler
/// appends one line with the reason through a descriptor opened in advance,
/// and the next start takes them.
///
/// Threads: `open` once at start, before the crash handlers are installed;
/// `record` from the crash handler (async-signal-safe); `take` from any thread.
class CrashMarker {
public:
    struct Crashes {
        std::size_t count = 0;
        std::string lastReason;
    };

    static CrashMarker& shared();

    /// Opens (creates) the marker file for appending.
    bool open(const std::filesystem::path& file);
    void record(std::string_view reason) noexcept;

    /// The crashes marked in the file, which is then emptied.
    static Crashes take(const std::filesystem::path& file);

private:
    plat::FileDescriptor fd_;
};
