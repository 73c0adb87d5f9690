#pragma once

#include "foundation/config/ZQConfigAbstractEntity.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

/// The one server configuration, with typed lookups (downloaded value first).
/// Thread contract: as ZQConfigAbstractEntity, any thread.
class ZQConfigEntity : public ZQConfigAbstractEntity {
public:
    static ZQConfigEntity& shared();

    /// A number, or absent.
    plat::Value numberOfKey(std::string_view key) const;
    std::optional<std::string> stringOfKey(std::string_view key) const;
    /// The text split at every "|"; nothing for a missing or empty text.
    std::optional<std::vector<std::string>> urlsOfKey(std::string_view key) const;
    /// The first of urlsOfKey.
    std::optional<std::string> urlOfKey(std::string_view key) const;
    /// True only for a stored integer above 0: a boolean, a real, a text or
    /// a missing key is false.
    bool boolOfKey(std::string_view key) const;
    /// The key's text parsed as JSON, with mutable containers; absent when
    /// the text is missing, does not parse or gives an empty value.
    plat::Value dictionaryInJsonOfKey(std::string_view key) const;
};
