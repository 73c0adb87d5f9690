#pragma once

#include "library/db/Song.h"
#include "platform/value/Value.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// How the album, singer-photo and avatar searches read their replies. Every
// reader takes any parsed value and answers nothing for what it cannot use.

/// The cover address: the first record of the "data" list (a list entry
/// stands for its first non-list element) that has "sizable_cover", with
/// every "{size}" replaced by `size` (100 for a negative size).
std::optional<std::string> coverURLFromReply(const plat::Value& reply, std::int64_t size);

/// "data"[0][0]."sizable_avatar" with every "{size}" replaced by "100".
std::optional<std::string> avatarURLFromReply(const plat::Value& reply);

/// The singers of "data"[0], each with the photos of its "imgs"."3" records
/// (`base` followed by the record's "filename"), made at `date`; nothing
/// when the reply lists no singer. The song hash is left empty.
std::optional<Song> songFromPhotoReply(const plat::Value& reply, const std::optional<std::string>& base,
                                       std::chrono::system_clock::time_point date);

/// `base` followed by `filename`, when the result still names the base's
/// scheme and host: a name from a reply must not send the viewer elsewhere.
std::optional<std::string> photoURL(std::string_view base, std::string_view filename);
