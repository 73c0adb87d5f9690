#pragma once

#include "platform/value/Error.h"
#include "platform/value/Value.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

/// The lyric search request: one GET to the lyric search service.
///
/// Threads: call from the main thread (it reads the signed-in user); the
/// handler runs on the HTTP client's completion queue, or at once when no
/// search address is configured.
class LyricGetterDAL {
public:
    using ProgressNoter = std::function<void(double progress)>;
    /// The reply (a JSON value of any kind, or absent when no body came) and
    /// the transport's error.
    using SearchHandler = std::function<void(const plat::Value& reply, const std::optional<plat::Error>& error)>;

    static constexpr const char* kNoURLDomain = "request url is nil";

    explicit LyricGetterDAL(double timeoutSeconds = 10);

    /// Sends the search; the handler is called once. The progress handler
    /// is never called: the reply is small.
    void searchWithKeyword(const std::optional<std::string>& keyword, std::int64_t duration,
                           const std::optional<std::string>& hash, bool isManual, const ProgressNoter& progressNoter,
                           SearchHandler handler) const;

    /// The query text of a search, without "?".
    static std::string searchQuery(const std::optional<std::string>& keyword, std::int64_t duration,
                                   const std::optional<std::string>& hash, bool isManual, std::int64_t userID);

private:
    const double timeoutSeconds_;
};
