#pragma once

#include "platform/net/UrlResponse.h"
#include "platform/value/Error.h"
#include "platform/value/Value.h"

#include <optional>
#include <string>

/// What the cloud playlist callback receives: the reply dictionary, the HTTP
/// response and the error, any of them absent.
struct CloudCallbackArguments {
    std::optional<plat::Dictionary> reply;
    std::optional<plat::UrlResponse> response;
    std::optional<plat::Error> error;
};

/// How one answer of the cloud playlist service is taken: whether the
/// requester may stop trying, the callback's arguments when the callback is
/// due now, and the text to log at error level when the body did not
/// decipher to JSON.
struct CloudReplyOutcome {
    bool accepted = false;
    std::optional<CloudCallbackArguments> call;
    std::optional<std::string> logMessage;
};

/// Reads one answer. `deciphered` is the body after the body cipher, absent
/// when the body did not decipher; `body` is the body as it came. On the
/// last try every outcome calls the callback, so a page command is always
/// answered; before it only a JSON object does.
/// Thread contract: no state; any thread.
CloudReplyOutcome cloudReplyOutcome(const std::optional<plat::Bytes>& deciphered, const plat::Bytes& body,
                                    const std::optional<plat::UrlResponse>& response,
                                    const std::optional<plat::Error>& transportError, bool isLast);
