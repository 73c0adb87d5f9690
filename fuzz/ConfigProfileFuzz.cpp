// Configuration-service data from outside: the input is taken as a page
// reply's body and as the profile of an otherwise good reply. None may crash; an answer is accepted exactly
// when it carries no error, and an accepted page's profile always holds
// "cursor_id".
#include "platform/value/Json.h"
#include "service/config/NetworkConfigDAL.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace {

void Require(bool condition) {
    if (!condition) __builtin_trap();
}

void requireConsistent(const NetworkConfigDAL::Answer& answer) {
    Require(answer.accepted != answer.error.has_value());
    if (!answer.accepted) Require(answer.result.isAbsent());
    if (answer.result.isAbsent()) return;
    Require(answer.result["data"]["profile"]["cursor_id"].isNumber());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const plat::Bytes input(data, data + size);
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    requireConsistent(NetworkConfigDAL::handleAnswer(input, std::nullopt));

    const plat::Value reply{{"status", 1}, {"data", plat::Value{{"cursor_id", 1}, {"profile", std::string(text)}}}};
    const std::string body = plat::json::serialize(reply);
    const auto wrapped = NetworkConfigDAL::handleAnswer(plat::Bytes(body.begin(), body.end()), std::nullopt);
    Require(wrapped.accepted);
    requireConsistent(wrapped);
    return 0;
}
