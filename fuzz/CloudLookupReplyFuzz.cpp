// The album, singer-photo and avatar searches' reading of their replies, and
// the cloud playlist client's reading of a deciphered reply. The input is
// the reply body. A cover or avatar address never keeps "{size}"; every
// photo address stays below its base; a playlist answer is accepted exactly
// when it is a JSON object, and on the last try the callback is always due.
#include "library/cloud/CloudReply.h"
#include "library/lookup/LookupReplies.h"
#include "platform/value/Json.h"

#include <chrono>
#include <cstdint>
#include <string_view>

namespace {

void Require(bool condition) {
    if (!condition) __builtin_trap();
}

void checkAddress(const std::optional<std::string>& url) {
    if (url) Require(url->find("{size}") == std::string::npos);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const plat::Bytes body(data, data + size);
    const auto parsed = plat::json::parse(std::string_view(reinterpret_cast<const char*>(data), size));
    const plat::Value reply = parsed.value_or(plat::Value());

    checkAddress(coverURLFromReply(reply, 480));
    checkAddress(coverURLFromReply(reply, -1));
    checkAddress(avatarURLFromReply(reply));
    const std::string base = "http://img.host/p/";
    if (const auto song = songFromPhotoReply(reply, base, std::chrono::system_clock::time_point())) {
        Require(!song->singers.empty());
        for (const auto& singer : song->singers) {
            for (const auto& url : singer.urls) Require(url.url.starts_with(base));
        }
    }

    const bool object = parsed && parsed->isDictionary();
    const plat::UrlResponse response{"http://cloud/", 200, {}, -1};
    for (const bool isLast : {false, true}) {
        const auto outcome = cloudReplyOutcome(body, body, response, std::nullopt, isLast);
        Require(outcome.accepted == (object && !body.empty()));
        Require(outcome.call.has_value() == (outcome.accepted || isLast));
        if (outcome.accepted) Require(outcome.call->reply && !outcome.call->error);
    }
    return 0;
}
