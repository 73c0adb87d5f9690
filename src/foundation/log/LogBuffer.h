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
///   header:  "PLMB", u32 version 1, u32 bytes of entries in use,
///            u32 bytes of entries written out so far (modulo 2^31; the top
///            bit is set while written entries are being removed)
///   entries: u32 text length, u32 day as yyyymmdd, the text
/// The bytes-in-use count grows only after an entry is complete, so a crash
/// in the middle of a copy leaves the entries before it intact. The
/// written-out count lets another process read the buffer while it changes
/// (`readSnapshot`) and tell which entries it has already seen.
///
/// Threads: `append` from any thread; `appendFromSignalHandler` from a signal
/// handler; `pending` and `discard` from one writer alone (it is the only one
/// that shrinks the buffer); `open` and `close` while that writer is not
/// running. `readSnapshot` from any thread or process.
class LogBuffer {
public:
    static constexpr std::size_t kFileSize = 150 * 1024;

    /// The written-out count wraps at this.
    static constexpr std::uint32_t kWrittenOutModulo = 0x80000000u;

    struct Entry {
        std::uint32_t day;
        std::string_view text;
    };

    /// The entries of a buffer file at one moment.
    struct Snapshot {
        /// Bytes of entries written out before the first of these, modulo
        /// `kWrittenOutModulo`.
        std::uint32_t writtenOut = 0;
        std::string entries;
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

    /// Reads a buffer file that its writer may be changing meanwhile, in
    /// this process or another; nothing when it is no buffer file or cannot
    /// be read.
    static std::optional<Snapshot> readSnapshot(const std::filesystem::path& file);

private:
    bool appendLocked(std::uint32_t day, std::string_view text) noexcept;
    std::uint32_t usedLocked() const noexcept;
    void setUsedLocked(std::uint32_t used) noexcept;

    mutable SpinLock lock_;
    std::optional<MappedFile> file_;
};

}  // namespace applog
