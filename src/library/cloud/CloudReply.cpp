#include "library/cloud/CloudReply.h"

#include "foundation/BaseError.h"
#include "platform/value/Json.h"

#include <string_view>

namespace {

std::optional<plat::Value> parseJson(const plat::Bytes& bytes) {
    return plat::json::parse(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// 3840 is the code a JSON reader reports for text that is not JSON.
plat::Error notJsonError(const char* message) {
    return BaseError::errorWithDomainErrorCode(kZQErrorDomainTypeClient, 3840, message);
}

}  // namespace

CloudReplyOutcome cloudReplyOutcome(const std::optional<plat::Bytes>& deciphered, const plat::Bytes& body,
                                    const std::optional<plat::UrlResponse>& response,
                                    const std::optional<plat::Error>& transportError, bool isLast) {
    CloudReplyOutcome outcome;
    if (body.empty()) {
        if (isLast) outcome.call = CloudCallbackArguments{std::nullopt, response, transportError};
        return outcome;
    }
    const auto json = deciphered ? parseJson(*deciphered) : std::nullopt;
    if (json && json->isDictionary()) {
        outcome.accepted = true;
        outcome.call = CloudCallbackArguments{json->dictionary(), response, std::nullopt};
        return outcome;
    }
    if (json) {
        // JSON of another kind is no answer the page can use; without an
        // error here the page command would never be answered.
        if (isLast)
            outcome.call =
                CloudCallbackArguments{std::nullopt, response, BaseError::createErrorWithServerVerifiedUnsuccessful()};
        return outcome;
    }
    const plat::Error parseError =
        notJsonError(deciphered ? "the deciphered reply is not JSON" : "the reply does not decipher");
    outcome.logMessage = "error:" + parseError.localizedDescription().value_or("");
    if (isLast) {
        // A service that answered in the clear: its own JSON, if any.
        const auto raw = parseJson(body);
        CloudCallbackArguments call{std::nullopt, response, std::nullopt};
        if (!raw) {
            call.error = notJsonError("the reply is not JSON");
        } else if (raw->isDictionary()) {
            call.reply = raw->dictionary();
        }
        outcome.call = std::move(call);
    }
    return outcome;
}
