#pragma once

#include "platform/value/Error.h"
#include "platform/value/Value.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

// What the album, singer-photo and avatar searches share: one signed JSON
// body around a request record, posted through a new requester with the
// request's default time-out.

/// The reply parsed as JSON (absent when there is none) and the error.
using LookupHandler = std::function<void(const plat::Value& reply, const std::optional<plat::Error>& error)>;

inline constexpr const char* kLookupNoURLDomain = "request url is nil";

/// {"appid", "clientver", "mid", "clienttime", "appkey", "key", "type": "3",
/// "data": [record]} for the time `t` in whole seconds.
plat::Dictionary lookupRequestBody(const plat::Dictionary& record, std::int64_t t);

/// POSTs the body of the record, made now, to `url`; without a URL the
/// handler gets an error at once, on the calling thread.
/// `handler` is the requester's: body, response, error, last try.
void sendLookupRequest(
    const std::optional<std::string>& url, const plat::Dictionary& record,
    std::function<bool(const plat::Bytes& body, const std::optional<plat::Error>& error, bool isLast)> handler);

/// The body parsed as JSON of any kind, with the parse error.
plat::Value parsedLookupReply(const plat::Bytes& body, std::optional<plat::Error>* error);

/// The error of a lookup that found no usable reply.
plat::Error lookupReplyUnusable();
