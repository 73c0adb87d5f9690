#include "platform/graphics/ImageCache.h"

#include "platform/files/AtomicFile.h"

#include <glib.h>

#include <memory>
#include <system_error>

namespace plat {
namespace {

// GLib's digest rather than OpenSSL's: OpenSSL keeps state per thread, which
// the dispatch workers never release.
std::string md5Hex(std::string_view text) {
    const std::unique_ptr<gchar, decltype(&g_free)> hex(
        g_compute_checksum_for_data(G_CHECKSUM_MD5, reinterpret_cast<const guchar*>(text.data()), text.size()), g_free);
    return hex.get();
}

}  // namespace

ImageCache::ImageCache(std::string_view nameSpace, const std::filesystem::path& diskFolder,
                       std::size_t memoryLimitBytes)
    : diskCachePath_(diskFolder / nameSpace), memory_(memoryLimitBytes) {}

std::string ImageCache::memoryKey(const std::string& url, const std::optional<PixelSize>& shownAt) {
    if (!shownAt || shownAt->width <= 0 || shownAt->height <= 0) return url;
    // A URL of ours begins with its scheme, never with a digit, so no URL
    // can stand for a sized entry.
    return std::to_string(shownAt->width) + "x" + std::to_string(shownAt->height) + " " + url;
}

std::filesystem::path ImageCache::cachePathForKey(std::string_view url) const { return diskCachePath_ / md5Hex(url); }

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
