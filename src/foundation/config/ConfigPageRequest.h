#pragma once

#include "foundation/BaseError.h"
#include "platform/value/Value.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

/// One page of the server configuration from the configuration service. The
/// service layer serves it (`NetworkConfigDAL`); the configuration task makes
/// a new request for every page.
///
/// Thread contract: called on a background thread, which it blocks until the
/// service has answered.
class ConfigPageRequest {
public:
    virtual ~ConfigPageRequest() = default;
    /// The reply {"status", "data": {"need_next_time", "cursor_id",
    /// "profile": {key: value}}}; absent with `error` set on failure.
    virtual plat::Value downLoadConfigWithCursorId(std::int64_t cursorId, std::optional<BaseError>& error) = 0;
};

using ConfigPageRequestFactory = std::function<std::unique_ptr<ConfigPageRequest>()>;

/// Requests that fail at once with an "absent" error, while no service layer
/// serves the configuration.
ConfigPageRequestFactory absentConfigPageRequests();

/// The factory the shared configuration task asks for each page: the absent
/// requests until the service layer installs its own at start. An empty
/// factory puts the absent requests back. Any thread.
void installConfigPageRequests(ConfigPageRequestFactory factory);
/// A request from the factory installed at the time of the call. Any thread.
std::unique_ptr<ConfigPageRequest> makeInstalledConfigPageRequest();
