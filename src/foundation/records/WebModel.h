#pragma once

#include <string>

/// A record of the pages' own key/value storage; the key is unique.
struct WebModel {
    std::string key;
    std::string value;
};

/// A record of the native preferences: the same shape, kept apart from the
/// pages' records.
struct UserDefaultModel : WebModel {};
