#pragma once

#include "platform/value/Error.h"

#include <functional>
#include <optional>
#include <string>

/// A singer's avatar address, from the singer-photo search by name.
/// Stateless: make one per call. Threads: any; the completion runs once, on
/// the URL session's callback queue (at once on the calling thread when no
/// address is configured).
class AvatarBLL {
public:
    using CompleteHandler =
        std::function<void(const std::optional<std::string>& url, const std::optional<plat::Error>& error)>;

    /// The singer id is not part of the search.
    void getAvatarWithSingerName(const std::optional<std::string>& singerName,
                                 const std::optional<std::string>& singerID, CompleteHandler completeHandler) const;
};
