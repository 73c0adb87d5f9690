#pragma once

#include "engine/net/http/HeaderList.h"
#include "engine/net/http/TStreamBuffer.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace communicate::detail {

/// The reply head of the local server: status line, standard fields, extra
/// header lines in the order given.
///
/// Thread contract: none; built and serialised under the exchange mutex.
class THttpResponseHead {
public:
    /// "response-code", "response-text", "expires", "content-length" and
    /// "connection" set fields; any other pair becomes an extra line.
    void Apply(const HeaderList& headers);
    /// Appends the status line, the header lines and the empty line. The
    /// standard lines are generated on the first call only.
    bool Serialise(TStreamBuffer& out);

    std::vector<std::string> lines;
    std::vector<std::string> extraLines;
    std::int32_t versionIndex = 1;
    std::int32_t status = 0;
    std::string reason;
    std::int64_t contentLength = -1;
    std::string contentType;
    std::string connection;
    /// 100-ns units since 1970-01-01 UTC; 0 or less writes no Expires line.
    std::int64_t expires = 0;

private:
    bool generated_ = false;
};

/// The reason phrase the local server writes for a status; empty for a
/// status it has none for.
std::string_view ReasonPhrase(std::int32_t status);

/// "Sun, 06 Nov 1994 08:49:37 GMT" for a time in 100-ns units since 1970.
std::string HttpDate(std::int64_t time100ns);

}  // namespace communicate::detail
