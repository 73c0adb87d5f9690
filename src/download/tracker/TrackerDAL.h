#pragma once

#include "platform/value/Error.h"
#include "platform/value/Value.h"

#include <functional>
#include <optional>
#include <string>

/// Sends one tracker query and hands back its JSON object.
/// Thread contract: any thread; no state. The completion runs once, on the
/// URL session's callback queue.
class TrackerDAL {
public:
    /// The reply (a JSON object, or absent) and the transport's error.
    using CompleteHandler = std::function<void(const plat::Value& reply, const std::optional<plat::Error>& error)>;

    /// A GET through the requester's ways to the host: the first body that
    /// is a JSON object is the reply; when no way gives one, the completion
    /// gets no reply and the last transport error (if any).
    void requestWithURL(const std::string& url, int timeoutSeconds, CompleteHandler completeHandler) const;
};
