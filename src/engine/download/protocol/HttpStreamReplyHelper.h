#pragma once

#include "engine/net/http/HeaderList.h"
#include "engine/net/http/THttpStreamReply.h"

#include <cstdint>
#include <string>

namespace engine {

/// Turns the plain callbacks of `communicate::THttpStreamReply` into virtual
/// calls on this object, keyed by a per-request key. The reply's user
/// pointer is a token in one registry for the whole program; a call whose
/// token is gone (its request removed, its helper destroyed) finds nothing
/// and answers -1, so late calls of the HTTP client are harmless. Tokens are
/// never reused, so a late call cannot reach a newer request.
///
/// Thread contract: one registry mutex, not recursive, is held for the whole
/// run of every reply operation and by `CreateStreamReply`,
/// `RemoveStreamReply` and the destructor; a helper's reply operations thus
/// never overlap each other or those calls. Inside a reply operation, end the
/// request by setting `remove` or answering -1, never by calling
/// `CreateStreamReply` or `RemoveStreamReply`. Lock order: the registry
/// mutex, then the helper's own locks.
///
/// A derived class calls `RemoveAllStreamReplies` first in its destructor:
/// once the derived part is gone, a reply operation must not reach it.
class HttpStreamReplyHelper {
public:
    virtual ~HttpStreamReplyHelper();

    /// A reply holding one reference for the caller: receive limit
    /// `recvLimit`, the range [from, to] (length -1, to the end, when either
    /// bound is negative) and a new token for (this, key).
    communicate::THttpStreamReply* CreateStreamReply(std::int64_t from, std::int64_t to, std::int64_t key,
                                                     std::int32_t recvLimit);
    /// Ends every token of this helper with `key`.
    void RemoveStreamReply(std::int64_t key);

protected:
    HttpStreamReplyHelper() = default;
    HttpStreamReplyHelper(const HttpStreamReplyHelper&) = delete;
    HttpStreamReplyHelper& operator=(const HttpStreamReplyHelper&) = delete;

    void RemoveAllStreamReplies();

    /// Body bytes at `position` of the response body; length 0 with no data
    /// ends the body, -1 marks a broken transfer. The answer is the new
    /// receive limit (-1 stop, `THttpStreamReply::kKeepLimit` keep).
    virtual std::int32_t OnReplyData(std::int64_t position, const std::uint8_t* data, std::int32_t length,
                                     std::int64_t totalLength, std::int64_t requestId, std::int64_t key,
                                     bool& remove) = 0;
    /// `hostAndAddress`: the request's host text, then the resolved address.
    virtual std::int32_t OnReplyHead(std::int64_t requestId, std::int32_t clientError, std::int32_t status,
                                     std::int64_t contentLength, std::int64_t totalLength,
                                     const communicate::HeaderList& headers,
                                     const communicate::TextList& hostAndAddress, std::int64_t key, bool& remove) = 0;
    /// The reply was released; its token is gone after this.
    virtual void OnReplyClose(std::int64_t key) = 0;
    /// A redirect to `url` is about to be sent; `headers` gets what it adds.
    virtual void OnRequestHeaders(std::int64_t requestId, const std::string& url, communicate::HeaderList& headers,
                                  const communicate::TextList& hostAndAddress, std::int64_t key) = 0;

private:
    static std::int32_t Data(void* token, std::int64_t offset, const std::uint8_t* data, std::int32_t length,
                             std::int64_t contentLength, std::int64_t exchangeId);
    static std::int32_t Response(void* token, std::int64_t exchangeId, std::int32_t code, std::int32_t status,
                                 std::int64_t contentLength, std::int64_t totalLength,
                                 const communicate::HeaderList& headers, const communicate::TextList& texts);
    static void Close(void* token);
    static void Redirect(void* token, std::int64_t exchangeId, const std::string& location,
                         communicate::HeaderList& extraHeaders, const communicate::TextList& texts);
};

}  // namespace engine
