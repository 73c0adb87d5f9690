#pragma once

#include "foundation/BaseError.h"
#include "foundation/config/ConfigPageRequest.h"
#include "platform/value/Value.h"

#include <cstdint>
#include <optional>

/// What a paged configuration download brought: every page's profile merged
/// (later pages win), or the error that ended it.
struct ConfigPages {
    plat::Dictionary profile;
    std::optional<BaseError> error;
};

/// The most pages one download asks for.
inline constexpr int kMaxConfigPages = 100;

/// Asks for pages from `cursor` on, one request each, while a page says more
/// follow. A service that keeps asking for more must not keep the caller
/// forever: the download fails when a page wants more but names the cursor
/// just asked for, or when page `kMaxConfigPages` still wants more.
/// Thread contract: blocks its caller for the whole download; any thread.
ConfigPages collectConfigPages(std::int64_t cursor, const ConfigPageRequestFactory& makeRequest);
