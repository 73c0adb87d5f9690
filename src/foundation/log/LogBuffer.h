#pragma once

#include "foundation/log/MappedFile.h"
#include "foundation/log/SpinLock.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace applog {

/// The lines not yet written to their day's file, kept in a memory-mapped
/// buffer file so that a crash loses none of them: the next open finds them
/// and writes them out.
///
/// File layout (host byte order; the file never leaves the machine):
///   header:  "PLMB", u32 version 1, u32 bytes of entries in use, u32 0
///   entries: u32 text length, u32 day as yyyymmdd, the text
/// The bytes-in-use count grows only after an entry is complete, so a crash
/// in the middle of a copy leaves the entries before it intact.
///
/// Threads: `append` from any thread; `appendFromSignalHandler` from a signal
/// handler; `pending` and `discard` from one writer alone (it is the only one
/// that shrinks the buffer); `open` and `close` while that writer is not running.
class LogBuffer {
public:
    static constexpr std::size_t kFileSize = 150 * 1024;

    struct Entry {
        std::uint32_t day;
        std::string_view text;
    };

    /// Maps the file and keeps the entries found in it.
    bool open(const std::filesystem::path& file);
    void close();

    /// False when the buffer is closed or has no room; the line is dropped.
    bool append(std::uint32_t day, std::string_view text);
    /// The same, async-signal-safe; it gives up rather than wait long for the lock.
    bool appendFromSignalHandler(std::uint32_t day, std::string_view text) noexcept;

    std::size_t used() const;
    /// A copy of the entries in use.
    std::string pending() const;
    /// Removes the first `bytes` of the entries, which `pending` returned.
    void discard(std::size_t bytes);

    /// The complete entries of a `pending` copy, in order.
    static std::vector<Entry> parse(std::string_view entries);

private:
    bool appendLocked(std::uint32_t day, std::string_view text) noexcept;
    std::uint32_t usedLocked() const noexcept;
    void setUsedLocked(std::uint32_t used) noexcept;

    mutable SpinLock lock_;
    std::optional<MappedFile> file_;
};

}  // namespace applog
