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

}  // namespace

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
