#pragma once

#include "engine/net/http/HeaderList.h"

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace communicate::detail {

/// The head of one received HTTP/1.x message, parsed incrementally: a
/// response on connections the client opened, a request on accepted ones.
///
/// `Feed` is given the message's bytes from its first byte on, each time
/// with everything received so far; it only examines bytes it has not seen.
///
/// Thread contract: none; the owning exchange runs it on one thread.
class THttpHead {
public:
    /// A head that grows past this many bytes without its empty line is
    /// malformed, so a peer cannot make the receive buffer grow without end.
    static constexpr std::size_t kMaxHeadSize = 64 * 1024;
    /// The largest Content-Length or Content-Range figure accepted.
    static constexpr std::int64_t kMaxContentLength = std::int64_t{1} << 40;

    /// A response status outside these bounds makes the head malformed.
    static constexpr std::int32_t kMinStatus = 100;
    static constexpr std::int32_t kMaxStatus = 599;

    enum Kind : std::int32_t { kUnknown = 0, kGet = 1, kPost = 2, kResponse = 3 };

    /// 0 head complete, 1 more bytes needed, -1 malformed.
    std::int32_t Feed(std::span<const std::uint8_t> message);
    void Reset() { *this = THttpHead{}; }

    /// The header fields in name order (byte order); with repeated names the
    /// last line wins.
    HeaderList GetHeaders() const;
    /// The value of a field by name in any case, or empty.
    std::string Find(std::string_view lowerName) const;

    const std::vector<std::string>& GetLines() const { return lines_; }
    bool IsComplete() const { return complete_; }
    std::uint32_t GetHeadSize() const { return headSize_; }
    std::int32_t GetKind() const { return kind_; }
    /// A HEAD request: of kind `kGet`, answered with the head alone.
    bool IsHeadRequest() const { return headRequest_; }
    std::int32_t GetVersionIndex() const { return versionIndex_; }
    std::int32_t GetKeepAlive() const { return keepAlive_; }
    const std::string& GetContentType() const { return contentType_; }
    std::int64_t GetContentLength() const { return contentLength_; }
    std::int64_t GetMessageSize() const { return messageSize_; }
    std::int32_t GetStatus() const { return status_; }
    const std::string& GetReason() const { return reason_; }
    const std::string& GetHost() const { return host_; }
    const std::string& GetPath() const { return path_; }
    std::int64_t GetTotalLength() const { return totalLength_; }
    const std::string& GetLocation() const { return location_; }
    bool IsChunked() const { return chunked_; }

    /// Set by the exchange once a body without a declared length has ended.
    void SetContentLength(std::int64_t length);
    void SetTotalLength(std::int64_t length) { totalLength_ = length; }

private:
    bool ParseStartLine(std::string_view line);
    bool ParseRequestLine(std::string_view line);
    bool ParseStatusLine(std::string_view line);
    bool Complete();
    bool ApplyContentRange(std::string_view value);

    std::vector<std::string> lines_;
    std::map<std::string, std::string> fields_;
    std::map<std::string, std::string> lowerFields_;
    bool complete_ = false;
    std::uint32_t consumed_ = 0;
    // Where the search for the next line end resumes, so a line arriving in
    // many pieces is not scanned again from its start.
    std::uint32_t scanned_ = 0;
    std::uint32_t headSize_ = 0;
    std::int32_t kind_ = kUnknown;
    bool headRequest_ = false;
    std::int32_t versionIndex_ = 1;
    std::int32_t keepAlive_ = 0;
    std::string contentType_;
    std::int64_t contentLength_ = -1;
    std::int64_t messageSize_ = 0;
    std::int32_t status_ = 0;
    std::string reason_;
    std::string host_;
    std::string path_;
    std::int64_t totalLength_ = -1;
    std::string location_;
    bool chunked_ = false;
};

}  // namespace communicate::detail
