#pragma once

#include "engine/download/stream/RangeSet.h"
#include "engine/mvproxy/IFileRead.h"
#include "engine/net/base/RefPtr.h"
#include "engine/net/http/HttpResponseOperator.h"

#include <cstdint>
#include <string>
#include <vector>

class MVSource;

void SendRedirect(communicate::HttpResponseOperator& writer, const std::string& url);

/// One connection the proxy serves: it sends the head once the file's size
/// is known, then the asked bytes as the source reports them ready.
/// `SendRedirect` answers a connection with a 302 to another address.
///
/// Thread contract: none of its own; the proxy's request lock guards it.
class MVProxyRequest {
public:
    /// The most one request reads in one pass: the writer's whole window.
    static constexpr std::int32_t kPiece = 131072;

    /// `redirect`: where a failure sends the client (empty: nowhere).
    MVProxyRequest(std::uint64_t id, MVSource& source, std::string redirect, communicate::HttpResponseOperator* writer,
                   std::int64_t start, std::int64_t end);

    /// Takes a size above 0; sends the head if it waited for it.
    void SetFileSize(std::int64_t size);
    void OnRangeReady(std::int64_t offset, std::int64_t length);
    /// Writes at most one piece: no more than is ready and the writer takes.
    /// True when something was written.
    bool SendMore(IFileRead& reader);
    bool IsFinished() const;
    /// Before the head: a redirect to the remote address while that is
    /// allowed, else a head with `status` (502 for anything below 300);
    /// after it: the body is aborted, which closes the connection.
    void Fail(std::int32_t status);
    /// A client that was already given cached bytes stays with them.
    void ForbidRedirect() { redirectAllowed_ = false; }

    /// The id by which its source knows it.
    std::uint64_t GetId() const { return id_; }
    /// The source the request reads from; sources outlive every request.
    MVSource& GetSource() const { return source_; }

private:
    std::int64_t First() const { return start_ > 0 ? start_ : 0; }
    /// The last byte to send; -1 while unknown.
    std::int64_t Last() const;
    std::int64_t AvailableToSend() const;
    void SendHeadOnceSized();

    const std::uint64_t id_;
    MVSource& source_;
    const std::string redirect_;
    bool redirectAllowed_ = true;
    const communicate::RefPtr<communicate::HttpResponseOperator> writer_;
    const std::int64_t start_;
    std::int64_t end_;
    std::int64_t total_ = -1;
    std::int64_t sent_ = -1;  // -1 until the head is sent
    bool finished_ = false;
    engine::RangeSet ready_;
    std::vector<std::uint8_t> piece_;
};
