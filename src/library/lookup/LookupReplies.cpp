/*
 * Reads search replies of unknown shape. Each reader first gets the "data" list through
 * `dataList`, then checks the type of a value before using it, so a malformed reply ends in an
 * empty result. Size placeholders are filled in for covers and avatars, while photo addresses are
 * joined from a base and a name and then checked against the base's origin.
 */
#include "library/lookup/LookupReplies.h"

#include "foundation/ChangeObject.h"
#include "foundation/guarded/GuardedArray.h"

#include <utility>

namespace {

std::string replacingSize(std::string text, std::string_view size) {
    constexpr std::string_view kPlaceholder = "{size}";
    // The search resumes behind the inserted text, so that text is not scanned again. With size
    // "100", "a{size}b" becomes "a100b" and the next search starts at index 4.
    for (std::size_t at = text.find(kPlaceholder); at != std::string::npos;
         at = text.find(kPlaceholder, at + size.size())) {
        text.replace(at, kPlaceholder.size(), size);
    }
    return text;
}

// The pointer refers into `reply` and is valid only as long as that value lives unchanged.
const plat::Array* dataList(const plat::Value& reply) {
    if (!reply.isDictionary()) return nullptr;
    const plat::Value* data = reply.dictionary().find("data");
    return data && data->isArray() ? &data->array() : nullptr;
}

std::optional<std::string> stringField(const plat::Value& record, std::string_view key) {
    const plat::Value* value = record.isDictionary() ? record.dictionary().find(key) : nullptr;
    if (!value || !value->isString()) return std::nullopt;
    return value->stringRef();
}

// "scheme://authority" of a URL text, the authority running to the first
// "/", "?" or "#"; nothing without a scheme.
std::optional<std::string_view> originOf(std::string_view url) {
    const std::size_t schemeEnd = url.find("://");
    if (schemeEnd == std::string_view::npos || schemeEnd == 0) return std::nullopt;
    // The search starts behind "://" so that its slashes don't end the authority. Without a later
    // delimiter the position is `npos` and `substr` returns the whole text.
    const std::size_t authorityEnd = url.find_first_of("/?#", schemeEnd + 3);
    return url.substr(0, authorityEnd);
}

}  // namespace

std::optional<std::string> coverURLFromReply(const plat::Value& reply, std::int64_t size) {
    const plat::Array* data = dataList(reply);
    if (!data) return std::nullopt;
    for (const plat::Value& entry : *data) {
        const plat::Value record = entry.isArray() ? getFirst(entry.array()) : entry;
        // A record whose cover is missing or not a string is passed over and the search goes on
        // with the next entry.
        if (const auto cover = stringField(record, "sizable_cover")) {
            return replacingSize(*cover, std::to_string(size < 0 ? 100 : size));
        }
    }
    return std::nullopt;
}

std::optional<std::string> avatarURLFromReply(const plat::Value& reply) {
    const plat::Array* data = dataList(reply);
    // Both list levels are checked for being empty before `front()`, which must not be called on
    // an empty list.
    if (!data || data->empty() || !data->front().isArray() || data->front().array().empty()) return std::nullopt;
    const auto avatar = stringField(data->front().array().front(), "sizable_avatar");
    if (!avatar) return std::nullopt;
    return replacingSize(*avatar, "100");
}

std::optional<std::string> photoURL(std::string_view base, std::string_view filename) {
    // A name beginning with "//" reads as an address of another host.
    if (filename.starts_with("//")) return std::nullopt;
    std::string url = std::string(base) + std::string(filename);
    const auto baseOrigin = originOf(base);
    if (!baseOrigin || originOf(url) != baseOrigin) return std::nullopt;
    return url;
}

std::optional<Song> songFromPhotoReply(const plat::Value& reply, const std::optional<std::string>& base,
                                       std::chrono::system_clock::time_point date) {
    const plat::Array* data = dataList(reply);
    if (!data || data->empty() || !data->front().isArray()) return std::nullopt;
    Song song;
    for (const plat::Value& entry : data->front().array()) {
        if (!entry.isDictionary()) continue;
        Singer singer;
        std::optional<std::string> singerID;
        stringWithKey(entry, "author_id", &singerID);
        singer.singerID = singerID.value_or("");
        const plat::Value& photos = entry["imgs"]["3"];
        if (photos.isArray()) {
            for (const plat::Value& photo : photos.array()) {
                const auto filename = stringField(photo, "filename");
                if (!filename || filename->empty()) continue;
                // Without a base each photo is refused here, yet the singer is still added below
                // with an empty photo list.
                if (auto url = photoURL(base.value_or(""), *filename)) {
                    singer.urls.push_back(SongURL::initWithString(std::move(*url)));
                }
            }
        }
        song.singers.push_back(std::move(singer));
    }
    // Entries that are not dictionaries were skipped, so a list that isn't empty can still leave
    // no singer.
    if (song.singers.empty()) return std::nullopt;
    song.date = date;
    return song;
}
