#pragma once

#include "library/lookup/LookupRequest.h"

#include <optional>
#include <string>

/// The singer-photo searches below "NetworkOptionSearchPortrait": by song
/// ("audio") and by singer ("author"). Stateless: make one per call.
/// Threads: any; the handler runs once, on the URL session's callback queue
/// (at once on the calling thread when no address is configured).
class PortraitDAL {
public:
    static constexpr const char* kURLKey = "NetworkOptionSearchPortrait";

    /// The handler gets the parsed reply and its parse error, or, when no
    /// way answered with a body, nothing and the error.
    void getPortraitsWithSongHash(const std::optional<std::string>& songHash,
                                  const std::optional<std::string>& fileName, const std::optional<std::string>& audioId,
                                  LookupHandler completeHandler) const;
    void getPortraitsWithSingerName(const std::optional<std::string>& singerName, LookupHandler completeHandler) const;
};
