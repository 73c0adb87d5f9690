#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

struct zip;

namespace plat {

/// A ZIP archive read from bytes in memory. Nothing is ever written to disk:
/// entries are only listed and read into memory, so an entry's name cannot
/// reach the file system.
///
/// Threads: any; reads of one archive are serialised by its own lock.
class ZipArchive {
public:
    struct Entry {
        std::uint64_t index = 0;
        std::string name;
        /// The uncompressed size the archive states.
        std::uint64_t size = 0;
    };

    /// Nothing when the bytes are no readable archive.
    static std::unique_ptr<ZipArchive> open(std::vector<std::uint8_t> bytes);
    /// The largest number of entries that any end record of the archive in
    /// `bytes` states (the end-of-central-directory records a reader may
    /// find near the end, and the ZIP64 records they point to), without
    /// opening it; nothing when there is no end record. Opening sets aside
    /// room for every entry the record it picks states, so this bounds that.
    static std::optional<std::uint64_t> statedEntryCount(std::span<const std::uint8_t> bytes);
    ~ZipArchive();
    ZipArchive(const ZipArchive&) = delete;
    ZipArchive& operator=(const ZipArchive&) = delete;

    /// In the order of the archive's directory.
    const std::vector<Entry>& entries() const { return entries_; }
    /// The entry's uncompressed bytes; nothing when they cannot be read, fail
    /// their check, or run past the stated size.
    std::optional<std::vector<std::uint8_t>> read(const Entry& entry) const;

private:
    struct Discard {
        void operator()(::zip* archive) const;
    };
    ZipArchive(std::vector<std::uint8_t> bytes, ::zip* archive);

    // libzip reads from this buffer for as long as the archive is open.
    const std::vector<std::uint8_t> bytes_;
    const std::unique_ptr<::zip, Discard> archive_;
    std::vector<Entry> entries_;
    mutable std::mutex mutex_;
};

}  // namespace plat
