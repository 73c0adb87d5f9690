// The cloud upload's reading of what the service answers: the input is the
// body of the answer to each of the five requests (the part and the part
// query share their reading). A result comes only for a status of 1, and for
// the four entity requests only with a non-empty "data" dictionary; every
// answer has a result or an error, never both; only a JSON object is
// accepted; with a transport error nothing is read.
#include "foundation/ChangeObject.h"
#include "foundation/conveniences/JSONConversion.h"
#include "library/cloud/ZQMusicCloudUploadReply.h"

#include <cstdint>
#include <span>

namespace {

void Require(bool condition) {
    if (!condition) __builtin_trap();
}

struct Expected {
    bool accepted = false;
    bool statusOne = false;
    bool usableData = false;
};

Expected expectedOf(const plat::Bytes& body) {
    const plat::Value reply = toDictionaryWithError(body, nullptr);
    std::int64_t status = 0;
    integerWithKey(reply, "status", &status);
    const plat::Value data = dictionaryWithKey(reply, "data");
    return {reply.isDictionary(), status == 1, data.isDictionary() && data.size() > 0};
}

template <class Result>
void checkEntityReply(const ZQMusicCloudUploadReply<Result>& reply, const Expected& expected) {
    Require(reply.accepted == expected.accepted);
    Require(reply.result.has_value() == (expected.statusOne && expected.usableData));
    Require(reply.result.has_value() != reply.error.has_value());
}

template <class Result>
void checkTransportFailure(const ZQMusicCloudUploadReply<Result>& reply, const plat::Error& transport) {
    Require(!reply.accepted && !reply.result && reply.error == transport);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const plat::Bytes body(data, data + size);
    const Expected expected = expectedOf(body);

    const auto authorization = authorizationReply(body, std::nullopt);
    Require(authorization.accepted == expected.accepted);
    Require(authorization.error.has_value() != expected.statusOne);
    Require(!authorization.result || expected.statusOne);
    checkEntityReply(uploadInitReply(body, std::nullopt), expected);
    checkEntityReply(uploadProgressReply(body, std::nullopt), expected);
    checkEntityReply(uploadFinishReply(body, std::nullopt), expected);

    const plat::Error transport("NSURLErrorDomain", -1005);
    checkTransportFailure(authorizationReply(body, transport), transport);
    checkTransportFailure(uploadInitReply(body, transport), transport);
    checkTransportFailure(uploadProgressReply(body, transport), transport);
    checkTransportFailure(uploadFinishReply(body, transport), transport);
    return 0;
}
