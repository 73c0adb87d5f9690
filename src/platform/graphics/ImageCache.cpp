#include "platform/graphics/ImageCache.h"

#include "platform/files/AtomicFile.h"

#include <openssl/evp.h>

#include <array>
#include <system_error>

namespace plat {
namespace {

std::string md5Hex(std::string_view text) {
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    EVP_Digest(text.data(), text.size(), digest.data(), &length, EVP_md5(), nullptr);
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(2 * length);
    for (unsigned int i = 0; i < length; ++i) {
        hex.push_back(kDigits[digest[i] >> 4]);
        hex.push_back(kDigits[digest[i] & 0xF]);
    }
    return hex;
}

}  // namespace

ImageCache::ImageCache(std::string_view nameSpace, const std::filesystem::path& diskFolder,
                       std::size_t memoryLimitBytes)
    : diskCachePath_(diskFolder / nameSpace), memory_(memoryLimitBytes) {}

std::filesystem::path ImageCache::cachePathForKey(std::string_view url) const {
    return diskCachePath_ / md5Hex(url);
}

std::optional<std::string> ImageCache::dataFromDisk(std::string_view url, std::size_t maxBytes) const {
    const auto path = cachePathForKey(url);
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    if (error || size > maxBytes) return std::nullopt;
    return readWholeFile(path);
}

bool ImageCache::storeOnDisk(std::string_view url, std::string_view data) const {
    return writeFileAtomically(cachePathForKey(url), data);
}

void ImageCache::removeFromDisk(std::string_view url) const {
    std::error_code ignored;
    std::filesystem::remove(cachePathForKey(url), ignored);
}

}  // namespace plat
