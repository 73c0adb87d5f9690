/*
 * Relays HTTP events to plain callbacks and lets their results steer the receive limit. Data and
 * response results pass through Keep, while a redirect returns nothing and leaves the limit alone.
 */
#include "engine/net/http/THttpStreamReply.h"

namespace communicate {

THttpStreamReply::~THttpStreamReply() {
    // Last use of the user pointer, so the callback may free what it points to.
    if (close_) close_(user_);
}

void THttpStreamReply::SetRange(std::int64_t offset, std::int64_t length) {
    rangeOffset_ = offset;
    rangeLength_ = length;
}

void THttpStreamReply::SetCallbacks(DataCallback data, ResponseCallback response, CloseCallback close,
                                    RedirectCallback redirect, void* user) {
    data_ = data;
    response_ = response;
    close_ = close;
    redirect_ = redirect;
    user_ = user;
}

std::int32_t THttpStreamReply::Keep(std::int32_t result) {
    // With a limit of 4096, a result of -2 keeps 4096, while 0 replaces it and lifts the piece
    // size.
    if (result != kKeepLimit) recvLimit_ = result;
    return recvLimit_;
}

std::int32_t THttpStreamReply::OnData(std::int64_t offset, const std::uint8_t* data, std::int32_t length,
                                      std::int64_t contentLength, std::int64_t exchangeId) {
    if (!data_) return recvLimit_;
    return Keep(data_(user_, offset, data, length, contentLength, exchangeId));
}

std::int32_t THttpStreamReply::OnResponse(std::int64_t exchangeId, std::int32_t code, std::int32_t status,
                                          std::int64_t contentLength, std::int64_t totalLength,
                                          const HeaderList& headers, const TextList& texts) {
    // Cleared before the callback and even without one, so IsNewResponse is already false inside
    // it.
    newResponse_ = false;
    if (!response_) return recvLimit_;
    return Keep(response_(user_, exchangeId, code, status, contentLength, totalLength, headers, texts));
}

void THttpStreamReply::OnRedirect(std::int64_t exchangeId, const std::string& location, HeaderList& extraHeaders,
                                  const TextList& texts) {
    newResponse_ = true;
    if (redirect_) redirect_(user_, exchangeId, location, extraHeaders, texts);
}

}  // namespace communicate
