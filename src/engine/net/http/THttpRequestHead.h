#pragma once

#include "engine/net/http/HeaderList.h"
#include "engine/net/http/TStreamBuffer.h"

#include <cstdint>
#include <string>
#include <vector>

namespace communicate::detail {

/// A request head under construction: the standard fields the client sets,
/// extra header lines in the order given, and the request line.
///
/// Thread contract: none; built and serialised on one thread.
class THttpRequestHead {
public:
    enum Method : std::int32_t { kGet = 1, kPost = 2, kConnect = 4 };

    /// Standard names set their field; any other pair becomes an extra line.
    void Apply(const HeaderList& headers);
    /// False when the target or a header holds a control byte (CR, LF and
    /// the like; a tab only in a header): sent, it would split the request.
    bool IsSafe() const;
    /// Appends the request line, the header lines and the empty line; false
    /// (nothing written) for an unknown method or a head that is not safe.
    bool Serialise(TStreamBuffer& out);

    std::vector<std::string> lines;
    std::vector<std::string> extraLines;
    std::string path;
    std::int32_t method = kGet;
    std::int32_t versionIndex = 1;
    std::string connection;
    std::string proxyConnection;
    std::string contentType;
    std::int64_t contentLength = -1;
    std::string host;
    std::string proxyAuthorization;
    std::string userAgent;
};

}  // namespace communicate::detail
