/*
 * Turns the player controls' picture requests into an album lookup and an image download. The two
 * are separate steps: lookup yields a link, and load fetches the picture for a link. Errors are
 * dropped on the way, so a handler sees only the optional link or the image pointer.
 */
#include "shell/ShellAlbumPictures.h"

#include "download/ImageDownloader.h"
#include "library/lookup/AlbumBLL.h"
#include "platform/dispatch/DispatchQueue.h"

#include <charconv>

namespace {

// The controls use empty text for a missing value, while the lookup takes an optional.
std::optional<std::string> given(const std::string& text) {
    return text.empty() ? std::nullopt : std::optional<std::string>(text);
}

// The whole text has to be a number: "12" gives 12, but "", "12a", " 12" and values beyond 64 bits
// give nullopt instead of a partial result.
std::optional<std::int64_t> number(const std::string& text) {
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

}  // namespace

void ShellAlbumPictures::lookup(const std::string& songHash, const std::string& singerId,
                                const std::string& albumAudioId, LinkHandler handler) {
    AlbumBLL().getAlbumWithSongHash(
        given(songHash), number(singerId), given(albumAudioId), AlbumBLL::kDefaultSize,
        [handler = std::move(handler)](const std::optional<std::string>& url, const std::optional<plat::Error>&) {
            // The lookup answers on the URL session's queue; the controls live on the main thread.
            plat::DispatchQueue::main()->async([handler, url] { handler(url); });
        });
}

void ShellAlbumPictures::load(const std::string& link, std::optional<plat::PixelSize> shownAt, PictureHandler handler) {
    // Unlike lookup, this does not switch to the main queue itself; it relies on the downloader to
    // answer there.
    auto deliver = [handler = std::move(handler)](const std::shared_ptr<plat::Image>& image,
                                                  const std::optional<plat::Error>&) { handler(image); };
    if (shownAt) ImageDownloader::shared().downloadWithImageLink(link, *shownAt, std::move(deliver));
    else ImageDownloader::shared().downloadWithImageLink(link, std::move(deliver));
}
