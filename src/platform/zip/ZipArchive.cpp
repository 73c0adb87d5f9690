#include "platform/zip/ZipArchive.h"

#include <zip.h>

#include <algorithm>
#include <array>

namespace plat {

namespace {

struct CloseFile {
    void operator()(zip_file_t* file) const { zip_fclose(file); }
};

constexpr std::uint64_t kChunk = 64 * 1024;

// The end records of the ZIP format (APPNOTE 4.3.14 to 4.3.16).
constexpr std::uint32_t kEndSignature = 0x06054b50;
constexpr std::size_t kEndSize = 22;
constexpr std::size_t kLongestComment = 0xFFFF;
constexpr std::uint32_t kZip64LocatorSignature = 0x07064b50;
constexpr std::size_t kZip64LocatorSize = 20;
constexpr std::uint32_t kZip64EndSignature = 0x06064b50;
constexpr std::size_t kZip64EndSize = 56;

std::uint64_t littleEndian(std::span<const std::uint8_t> bytes, std::size_t at, std::size_t width) {
    std::uint64_t value = 0;
    for (std::size_t i = width; i-- > 0;) value = (value << 8) | bytes[at + i];
    return value;
}

bool signatureAt(std::span<const std::uint8_t> bytes, std::size_t at, std::uint32_t signature) {
    return at + 4 <= bytes.size() && littleEndian(bytes, at, 4) == signature;
}

// The larger of the two counts (this disk's, all disks') of the ZIP64 end
// record at `at`, or 0 when there is none there.
std::uint64_t zip64EndCount(std::span<const std::uint8_t> bytes, std::uint64_t at) {
    if (at > bytes.size() || bytes.size() - at < kZip64EndSize || !signatureAt(bytes, at, kZip64EndSignature)) {
        return 0;
    }
    return std::max(littleEndian(bytes, at + 24, 8), littleEndian(bytes, at + 32, 8));
}

}  // namespace

std::optional<std::uint64_t> ZipArchive::statedEntryCount(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < kEndSize) return std::nullopt;
    std::optional<std::uint64_t> largest;
    // A reader looks for the end record backwards through the longest
    // comment; every candidate counts, whichever the reader settles on.
    const std::size_t last = bytes.size() - kEndSize;
    const std::size_t first =
        last > kLongestComment + kZip64LocatorSize ? last - kLongestComment - kZip64LocatorSize : 0;
    for (std::size_t at = last + 1; at-- > first;) {
        if (!signatureAt(bytes, at, kEndSignature)) continue;
        std::uint64_t count = std::max(littleEndian(bytes, at + 8, 2), littleEndian(bytes, at + 10, 2));
        if (at >= kZip64LocatorSize && signatureAt(bytes, at - kZip64LocatorSize, kZip64LocatorSignature)) {
            const std::size_t locator = at - kZip64LocatorSize;
            // Where the locator says the ZIP64 record is, and right before
            // the locator, where it is when the archive does not start at
            // the first byte.
            count = std::max(count, zip64EndCount(bytes, littleEndian(bytes, locator + 8, 8)));
            if (locator >= kZip64EndSize) count = std::max(count, zip64EndCount(bytes, locator - kZip64EndSize));
        }
        largest = std::max(largest.value_or(0), count);
    }
    return largest;
}

std::unique_ptr<ZipArchive> ZipArchive::open(std::vector<std::uint8_t> bytes) {
    // libzip takes no bytes for an empty archive; a package never is one.
    if (bytes.empty()) return nullptr;
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
    if (!source) {
        zip_error_fini(&error);
        return nullptr;
    }
    zip_t* archive = zip_open_from_source(source, ZIP_RDONLY, &error);
    zip_error_fini(&error);
    if (!archive) {
        zip_source_free(source);
        return nullptr;
    }
    // The vector's buffer moves with it, so the source's pointer stays valid.
    return std::unique_ptr<ZipArchive>(new ZipArchive(std::move(bytes), archive));
}

void ZipArchive::Discard::operator()(zip_t* archive) const { zip_discard(archive); }

ZipArchive::ZipArchive(std::vector<std::uint8_t> bytes, zip_t* archive) : bytes_(std::move(bytes)), archive_(archive) {
    const zip_int64_t count = zip_get_num_entries(archive_.get(), 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t stat;
        zip_stat_init(&stat);
        if (zip_stat_index(archive_.get(), static_cast<zip_uint64_t>(i), 0, &stat) != 0) continue;
        if (!(stat.valid & ZIP_STAT_NAME) || !stat.name) continue;
        entries_.push_back({static_cast<std::uint64_t>(i), stat.name, (stat.valid & ZIP_STAT_SIZE) ? stat.size : 0});
    }
}

ZipArchive::~ZipArchive() = default;

std::optional<std::vector<std::uint8_t>> ZipArchive::read(const Entry& entry) const {
    const std::lock_guard lock(mutex_);
    const std::unique_ptr<zip_file_t, CloseFile> file(zip_fopen_index(archive_.get(), entry.index, 0));
    if (!file) return std::nullopt;
    // Grown as bytes arrive, so a false stated size costs no memory.
    std::vector<std::uint8_t> bytes;
    while (bytes.size() < entry.size) {
        const std::uint64_t want = std::min(kChunk, entry.size - bytes.size());
        const std::size_t at = bytes.size();
        bytes.resize(at + want);
        const zip_int64_t got = zip_fread(file.get(), bytes.data() + at, want);
        if (got < 0) return std::nullopt;
        bytes.resize(at + static_cast<std::size_t>(got));
        if (got == 0) return std::nullopt;  // shorter than stated
    }
    // One more read checks the end: libzip verifies the CRC there, and any
    // byte beyond the stated size is refused.
    std::array<std::uint8_t, 1> beyond{};
    if (zip_fread(file.get(), beyond.data(), beyond.size()) != 0) return std::nullopt;
    return bytes;
}

}  // namespace plat
