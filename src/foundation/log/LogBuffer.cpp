#include "foundation/log/LogBuffer.h"

#include <cstring>
#include <mutex>

namespace applog {
namespace {

constexpr char kMagic[4] = {'P', 'L', 'M', 'B'};
constexpr std::uint32_t kVersion = 1;
constexpr std::size_t kHeaderSize = 16;
constexpr std::size_t kUsedOffset = 8;
constexpr std::size_t kEntryHeaderSize = 8;
constexpr std::size_t kCapacity = LogBuffer::kFileSize - kHeaderSize;
constexpr int kSignalHandlerLockAttempts = 10000;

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
    const bool valid = std::memcmp(data, kMagic, sizeof kMagic) == 0 && readU32(data + 4) == kVersion &&
                       readU32(data + kUsedOffset) <= kCapacity;
    if (!valid) {
        std::memset(data, 0, kHeaderSize);
        std::memcpy(data, kMagic, sizeof kMagic);
        writeU32(data + 4, kVersion);
    }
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
    if (text.size() > kCapacity - used || kCapacity - used - text.size() < kEntryHeaderSize) return false;
    char* const at = file_->data() + kHeaderSize + used;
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
    return std::string(file_->data() + kHeaderSize, usedLocked());
}

void LogBuffer::discard(std::size_t bytes) {
    std::lock_guard lock(lock_);
    if (!file_) return;
    const std::uint32_t used = usedLocked();
    if (bytes > used) bytes = used;
    char* const entries = file_->data() + kHeaderSize;
    std::memmove(entries, entries + bytes, used - bytes);
    setUsedLocked(static_cast<std::uint32_t>(used - bytes));
}

std::vector<LogBuffer::Entry> LogBuffer::parse(std::string_view entries) {
    std::vector<Entry> result;
    while (entries.size() >= kEntryHeaderSize) {
        const std::uint32_t length = readU32(entries.data());
        if (length > entries.size() - kEntryHeaderSize) break;
        result.push_back({readU32(entries.data() + 4), entries.substr(kEntryHeaderSize, length)});
        entries.remove_prefix(kEntryHeaderSize + length);
    }
    return result;
}

std::uint32_t LogBuffer::usedLocked() const noexcept { return readU32(file_->data() + kUsedOffset); }

void LogBuffer::setUsedLocked(std::uint32_t used) noexcept {
    std::atomic_signal_fence(std::memory_order_release);
    writeU32(file_->data() + kUsedOffset, used);
}

}  // namespace applog
