/*
 * Keeps log entries in a memory-mapped file, packed back to back behind a 16-byte header.
 * Appending adds at the tail; the writer copies the entries with `pending`, splits the copy with
 * `parse` and then drops that many bytes from the front with `discard`. These share the mapping
 * under one spin lock. `readSnapshot` takes no lock and reads through a descriptor of its own,
 * relying on the written-out count in the header to notice a removal.
 */
#include "foundation/log/LogBuffer.h"

#include "platform/files/FileDescriptor.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>

namespace applog {
namespace {

constexpr char kFileMagic[4] = {'P', 'L', 'M', 'B'};
constexpr std::uint32_t kVersion = 1;
constexpr std::size_t kFileHeaderSize = 16;
constexpr std::size_t kUsedOffset = 8;
constexpr std::size_t kWrittenOutOffset = 12;
// The count stays below 2^31, so the top bit is free to serve as the flag.
constexpr std::uint32_t kRemoving = LogBuffer::kWrittenOutModulo;
constexpr std::size_t kEntryHeaderSize = 8;
constexpr std::size_t kCapacity = LogBuffer::kFileSize - kFileHeaderSize;
constexpr int kSignalHandlerLockAttempts = 10000;
// A writer removes entries a few times a minute at most; a reader meeting
// it that often is meeting a broken file.
constexpr int kSnapshotAttempts = 100;

// Texts have arbitrary lengths, so an entry's header may start at an unaligned address; memcpy
// reads it from anywhere.
std::uint32_t readU32(const char* at) {
    std::uint32_t value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

void writeU32(char* at, std::uint32_t value) { std::memcpy(at, &value, sizeof value); }

}  // namespace

bool LogBuffer::open(const std::filesystem::path& file) {
    auto mapped = MappedFile::open(file, kFileSize);
    if (!mapped) return false;
    char* const data = mapped->data();
    const bool valid = std::memcmp(data, kFileMagic, sizeof kFileMagic) == 0 && readU32(data + 4) == kVersion &&
                       readU32(data + kUsedOffset) <= kCapacity;
    if (!valid) {
        // Zeroing the header sets both counts to 0, which is enough to empty the buffer: old entry
        // bytes remain but lie beyond the bytes in use.
        std::memset(data, 0, kFileHeaderSize);
        std::memcpy(data, kFileMagic, sizeof kFileMagic);
        writeU32(data + 4, kVersion);
    }
    // A writer that died while removing entries leaves no one to finish.
    writeU32(data + kWrittenOutOffset, readU32(data + kWrittenOutOffset) & ~kRemoving);
    // The file is checked and repaired before the lock is taken, so the lock covers only the
    // handover of the mapping.
    std::lock_guard lock(lock_);
    file_ = std::move(mapped);
    return true;
}

void LogBuffer::close() {
    std::lock_guard lock(lock_);
    file_.reset();
}

bool LogBuffer::append(std::uint32_t day, std::string_view text) {
    std::lock_guard lock(lock_);
    return appendLocked(day, text);
}

bool LogBuffer::appendFromSignalHandler(std::uint32_t day, std::string_view text) noexcept {
    if (!lock_.tryLock(kSignalHandlerLockAttempts)) return false;
    const bool appended = appendLocked(day, text);
    lock_.unlock();
    return appended;
}

bool LogBuffer::appendLocked(std::uint32_t day, std::string_view text) noexcept {
    if (!file_) return false;
    const std::uint32_t used = usedLocked();
    // Subtracting in two steps keeps the unsigned arithmetic from wrapping, given that `used`
    // never exceeds the capacity. With 20 bytes free, a text of 12 leaves exactly the 8 for the
    // entry header and fits; one of 13 does not.
    if (text.size() > kCapacity - used || kCapacity - used - text.size() < kEntryHeaderSize) return false;
    char* const at = file_->data() + kFileHeaderSize + used;
    writeU32(at, static_cast<std::uint32_t>(text.size()));
    writeU32(at + 4, day);
    std::memcpy(at + kEntryHeaderSize, text.data(), text.size());
    setUsedLocked(static_cast<std::uint32_t>(used + kEntryHeaderSize + text.size()));
    return true;
}

std::size_t LogBuffer::used() const {
    std::lock_guard lock(lock_);
    return file_ ? usedLocked() : 0;
}

std::string LogBuffer::pending() const {
    std::lock_guard lock(lock_);
    if (!file_) return {};
    return std::string(file_->data() + kFileHeaderSize, usedLocked());
}

void LogBuffer::discard(std::size_t bytes) {
    std::lock_guard lock(lock_);
    if (!file_) return;
    const std::uint32_t used = usedLocked();
    // Only the front is removed, so entries appended since `pending` made its copy survive.
    // `bytes` has to end on an entry boundary, because what remains is parsed from its first byte.
    if (bytes > used) bytes = used;
    char* const header = file_->data();
    char* const entries = header + kFileHeaderSize;
    // A seqlock for readers in other processes: the count changes before
    // and after the entries move, so a reader that saw it unchanged and
    // without the removing bit read entries that did not move meanwhile.
    const std::uint32_t writtenOut = readU32(header + kWrittenOutOffset) & ~kRemoving;
    writeU32(header + kWrittenOutOffset, writtenOut | kRemoving);
    std::atomic_thread_fence(std::memory_order_seq_cst);
    std::memmove(entries, entries + bytes, used - bytes);
    setUsedLocked(static_cast<std::uint32_t>(used - bytes));
    std::atomic_thread_fence(std::memory_order_release);
    // This clears the removing bit and publishes the new count in one write. Near the wrap,
    // 0x7ffffff0 plus 0x20 bytes becomes 0x10.
    writeU32(header + kWrittenOutOffset, static_cast<std::uint32_t>((writtenOut + bytes) % kWrittenOutModulo));
}

std::vector<LogBuffer::Entry> LogBuffer::parse(std::string_view entries) {
    std::vector<Entry> result;
    while (entries.size() >= kEntryHeaderSize) {
        const std::uint32_t length = readU32(entries.data());
        // A length that runs past the end stops the parse; the entries before it are still
        // returned.
        if (length > entries.size() - kEntryHeaderSize) break;
        // The text is a view into `entries`, so the caller must keep those bytes alive as long as
        // the result.
        result.push_back({readU32(entries.data() + 4), entries.substr(kEntryHeaderSize, length)});
        entries.remove_prefix(kEntryHeaderSize + length);
    }
    return result;
}

std::optional<LogBuffer::Snapshot> LogBuffer::readSnapshot(const std::filesystem::path& file) {
    const plat::FileDescriptor fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.valid()) return std::nullopt;
    const auto readAt = [&fd](char* into, std::size_t size, std::size_t offset) {
        // A short read counts as a failure, since the rest of the destination would hold no file
        // data.
        return ::pread(fd.get(), into, size, static_cast<off_t>(offset)) == static_cast<ssize_t>(size);
    };
    for (int attempt = 0; attempt < kSnapshotAttempts; ++attempt) {
        char header[kFileHeaderSize];
        if (!readAt(header, sizeof header, 0)) return std::nullopt;
        if (std::memcmp(header, kFileMagic, sizeof kFileMagic) != 0 || readU32(header + 4) != kVersion) {
            return std::nullopt;
        }
        const std::uint32_t used = readU32(header + kUsedOffset);
        const std::uint32_t writtenOut = readU32(header + kWrittenOutOffset);
        if (used > kCapacity) return std::nullopt;
        if ((writtenOut & kRemoving) == 0) {
            Snapshot snapshot{writtenOut, std::string(used, '\0')};
            char after[4];
            if (!readAt(snapshot.entries.data(), used, kFileHeaderSize) ||
                !readAt(after, sizeof after, kWrittenOutOffset)) {
                return std::nullopt;
            }
            // An unchanged count means that no removal moved the entries between the two reads of
            // it. Entries appended meanwhile lie beyond the `used` read earlier and are left to a
            // later snapshot.
            if (readU32(after) == writtenOut) return snapshot;
        }
        // A removal is under way or has just happened; a short pause lets the writer finish before
        // the header is read afresh.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return std::nullopt;
}

std::uint32_t LogBuffer::usedLocked() const noexcept { return readU32(file_->data() + kUsedOffset); }

void LogBuffer::setUsedLocked(std::uint32_t used) noexcept {
    // Also orders the entry before its count for readers in other processes.
    std::atomic_thread_fence(std::memory_order_release);
    writeU32(file_->data() + kUsedOffset, used);
}

}  // namespace applog
