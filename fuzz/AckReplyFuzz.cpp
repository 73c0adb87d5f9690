// Host-list data from outside: the input is taken as a server's reply body,
// as the decoded payload of both scrambled reply fields, and as a cache
// file. None of them may crash, and the entity must stay usable: it writes
// a cache text that reads back to the same text.
#include "platform/text/Base64.h"
#include "platform/value/Json.h"
#include "service/ack/AckCacheText.h"
#include "service/ack/AckEntity.h"
#include "service/ack/AckReply.h"
#include "service/ack/AckScramble.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace {

// The seeds' replies are scrambled with this number (tests/service/AckFuzzSeedsTest.cpp).
constexpr std::int32_t kRandomNumber = 12345;

void Require(bool condition) {
    if (!condition) __builtin_trap();
}

plat::Bytes bytesOf(const std::string& text) { return plat::Bytes(text.begin(), text.end()); }

void requireUsable(const AckEntity& entity) {
    AckEntity first;
    readAckCacheText(first, ackCacheText(entity));
    const std::string written = ackCacheText(first);
    AckEntity second;
    readAckCacheText(second, written);
    Require(ackCacheText(second) == written);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const plat::Bytes input(data, data + size);
    AckEntity entity;

    applyAckReply(entity, input, kRandomNumber);

    plat::Bytes scrambled = input;
    ackScramble(scrambled, static_cast<std::uint32_t>(kRandomNumber));
    const std::string payload = plat::base64Encode(scrambled);
    const plat::Value reply{{"status", 1}, {"isp", 1}, {"area", 2}, {"data", payload}, {"url_host_map", payload}};
    applyAckReply(entity, bytesOf(plat::json::serialize(reply)), kRandomNumber);

    readAckCacheText(entity, std::string_view(reinterpret_cast<const char*>(data), size));
    requireUsable(entity);
    return 0;
}
