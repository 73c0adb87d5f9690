// The three trackers' reading of a reply body, JSON parsing included. Every
// answer has either a non-empty address list or an error; without an error
// there is a list; a transport error given with no object reaches the caller
// unchanged.
#include "download/tracker/TrackerAnswer.h"
#include "foundation/conveniences/JSONConversion.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace {

void Require(bool condition) {
    if (!condition) __builtin_trap();
}

void checkAnswer(const TrackerAnswer& answer) {
    Require(answer.urls.has_value() || answer.error.has_value());
    if (answer.urls) Require(!answer.urls->empty());
    if (!answer.urls) Require(answer.fileSize == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const plat::Value reply = toDictionaryWithError(std::span(data, size), nullptr);
    // The video reply is keyed by the hash; take it from the input's first
    // entry under "data", so the fuzzer reaches the entry's reading.
    std::string hash = "0123456789abcdef0123456789abcdef";
    if (const plat::Value& entries = reply["data"]; entries.isDictionary() && !entries.dictionary().empty()) {
        hash = entries.dictionary().begin()->first;
    }
    const plat::Error transport("NSURLErrorDomain", -1005);
    for (const auto& error : {std::optional<plat::Error>(), std::optional<plat::Error>(transport)}) {
        checkAnswer(songTrackerAnswer(reply, error));
        checkAnswer(mvTrackerAnswer(reply, error, hash));
        checkAnswer(cloudTrackerAnswer(reply, error));
    }
    if (!reply.isDictionary()) {
        Require(songTrackerAnswer(reply, transport).error == transport);
        Require(mvTrackerAnswer(reply, transport, hash).error == transport);
        Require(cloudTrackerAnswer(reply, transport).error == transport);
    }
    return 0;
}
