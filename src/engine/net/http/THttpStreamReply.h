#pragma once

#include "engine/net/base/RefCounter.h"
#include "engine/net/http/HeaderList.h"

#include <cstdint>
#include <string>

namespace communicate {

/// The sink of one HTTP request: the byte range to ask for, the size of the
/// pieces in which the body is handed over, and four plain callbacks with a
/// user pointer first.
///
/// Receive limit: 0 hands over whatever arrived, a positive value pieces of
/// that size, -1 stops the exchange. Every callback result replaces it,
/// except `kKeepLimit`.
///
/// Response codes: 0 a head arrived; 9 the connection failed or ended before
/// a head; 10 the host could not be resolved; 11 following a redirect failed.
/// A data call with length 0 and no data ends the body regularly, length -1
/// marks a transfer broken after the head.
///
/// Thread contract: the creator sets the fields before the request is issued;
/// afterwards only the HTTP client's worker thread reads and writes them and
/// runs the callbacks, which must not block for long. References may be taken
/// and released from any thread; the close callback runs once, on the thread
/// that releases the last one.
class THttpStreamReply : public RefCounter {
public:
    static constexpr std::int32_t kKeepLimit = -2;

    using DataCallback = std::int32_t (*)(void* user, std::int64_t offset, const std::uint8_t* data,
                                          std::int32_t length, std::int64_t contentLength, std::int64_t exchangeId);
    using ResponseCallback = std::int32_t (*)(void* user, std::int64_t exchangeId, std::int32_t code,
                                              std::int32_t status, std::int64_t contentLength, std::int64_t totalLength,
                                              const HeaderList& headers, const TextList& texts);
    using CloseCallback = void (*)(void* user);
    /// Appends to `extraHeaders` what the redirected request should carry.
    using RedirectCallback = void (*)(void* user, std::int64_t exchangeId, const std::string& location,
                                      HeaderList& extraHeaders, const TextList& texts);

    THttpStreamReply() = default;
    ~THttpStreamReply() override;

    void SetRecvLimit(std::int32_t limit) { recvLimit_ = limit; }
    void SetRange(std::int64_t offset, std::int64_t length);
    void SetCallbacks(DataCallback data, ResponseCallback response, CloseCallback close, RedirectCallback redirect,
                      void* user);
    void SetAppHeaders(bool on) { appHeaders_ = on; }

    std::int32_t GetRecvLimit() const { return recvLimit_; }
    std::int64_t GetRangeOffset() const { return rangeOffset_; }
    std::int64_t GetRangeLength() const { return rangeLength_; }
    bool GetAppHeaders() const { return appHeaders_; }
    /// True while no head was delivered for the current request.
    bool IsNewResponse() const { return newResponse_; }

    /// The limit after the data callback.
    std::int32_t OnData(std::int64_t offset, const std::uint8_t* data, std::int32_t length, std::int64_t contentLength,
                        std::int64_t exchangeId);
    /// The limit after the response callback.
    std::int32_t OnResponse(std::int64_t exchangeId, std::int32_t code, std::int32_t status, std::int64_t contentLength,
                            std::int64_t totalLength, const HeaderList& headers, const TextList& texts);
    /// Re-arms the new-response flag so the redirected request's head is
    /// delivered as a new response.
    void OnRedirect(std::int64_t exchangeId, const std::string& location, HeaderList& extraHeaders,
                    const TextList& texts);

private:
    std::int32_t Keep(std::int32_t result);

    std::int32_t recvLimit_ = 0;
    std::int64_t rangeOffset_ = -1;
    std::int64_t rangeLength_ = -1;
    DataCallback data_ = nullptr;
    ResponseCallback response_ = nullptr;
    CloseCallback close_ = nullptr;
    RedirectCallback redirect_ = nullptr;
    void* user_ = nullptr;
    bool newResponse_ = true;
    bool appHeaders_ = false;
};

}  // namespace communicate
