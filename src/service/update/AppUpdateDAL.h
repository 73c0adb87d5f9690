#pragma once

#include "platform/value/Error.h"
#include "platform/value/Value.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

/// Asks the update service whether a newer version exists.
///
/// Threads: returns at once; the completion runs once, on the URL
/// session's queue (on the caller's thread when no request could be made).
class AppUpdateDAL {
public:
    /// Request types.
    static constexpr std::int64_t kManual = 1;
    static constexpr std::int64_t kAutomatic = 2;
    static constexpr const char* kUrlKey = "NetworkOptionUpdateApp";
    static constexpr double kTimeoutSeconds = 3;
    static constexpr const char* kErrorDomain = "AppUpdateErrorDomain";
    /// The reply dictionary (absent on failure) and the failure, if any.
    using Completion = std::function<void(const plat::Value& reply, const std::optional<plat::Error>& error)>;

    /// The "edition" of a short version: its digits read as a number, times ten.
    static std::int64_t editionOf(std::string_view versionString);
    /// A failure of the check in kErrorDomain (code -1) that says `reason`.
    static plat::Error updateError(const char* reason);

    void requestUpdateWithType(std::int64_t type, Completion completion) const;
    /// What the requester's handler does with one way's answer: true when
    /// the reply is a dictionary, which goes to `completion`; on the last way
    /// a refused answer goes to it too.
    static bool handleReply(const plat::Bytes& data, const std::optional<plat::Error>& error, bool isLast,
                            const Completion& completion);
};
