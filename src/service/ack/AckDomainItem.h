#pragma once

#include "platform/value/Value.h"

#include <string>

/// A domain of the gateway service with the alias URL it may be reached by:
/// {"url", "url_alias"}.
struct AckDomainItem {
    std::string url;
    std::string aliasUrl;

    static AckDomainItem fromJson(const plat::Value& object);
};
