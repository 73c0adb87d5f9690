#pragma once

#include "platform/net/UrlRequest.h"
#include "platform/value/Value.h"

#include <string>
#include <variant>

/// The request page command 11/9 sends for a page, built from its params
/// ("url", "type", "params", "contentType"), or the answer that refuses
/// them. Only http and https URLs are taken: a page must not make the
/// client read local files or speak other schemes for it.
std::variant<plat::UrlRequest, plat::Value> makePageRequest(const plat::Value& params);

/// Whether `url` is an http or https address with a host; pages may have
/// only those opened or requested.
bool isWebUrl(const std::string& url);

/// The form-encoded query of a dictionary, escaped, in its order; nested
/// dictionaries give "k[s]=v", arrays "k[]=v".
std::string formEncodedQuery(const plat::Dictionary& dictionary);
