#pragma once

#include "platform/value/Error.h"

#include <curl/curl.h>

#include <string_view>

namespace plat {

/// The kUrlErrorDomain error for a failed transfer; `detail` is libcurl's
/// own message, kept in the user information for logs.
Error urlErrorFromCurl(CURLcode code, std::string_view detail);

}  // namespace plat
