#pragma once

#include "library/lookup/LookupRequest.h"

#include <cstdint>
#include <optional>
#include <string>

/// The album search at the first address of "NetworkOptionSearchAlbum".
/// Stateless: make one per call. Threads: any; the handler runs on the URL
/// session's callback queue (at once on the calling thread when no address
/// is configured).
class AlbumDAL {
public:
    static constexpr const char* kURLKey = "NetworkOptionSearchAlbum";

    /// The handler gets the parsed reply and its parse error, or, when no
    /// way gave a body, nothing and the transport error.
    void getAlbumWithSongHash(const std::optional<std::string>& songHash, std::optional<std::int64_t> songID,
                              const std::optional<std::string>& albumID, LookupHandler completeHandler) const;
};
