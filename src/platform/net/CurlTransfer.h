#pragma once

#include "platform/net/UrlRequest.h"
#include "platform/net/UrlSession.h"

#include <curl/curl.h>

#include <memory>
#include <string>

namespace plat {

/// One transfer: its libcurl handle with every option set from the request,
/// the bytes and header lines received so far, and where its result goes.
/// Made on the caller's thread, then used only on the transfer thread.
class CurlTransfer {
public:
    CurlTransfer(const UrlRequest& request, std::size_t maxBodyBytes, std::shared_ptr<DispatchQueue> queue,
                 UrlSession::DataCompletion completion);
    CurlTransfer(const CurlTransfer&) = delete;
    CurlTransfer& operator=(const CurlTransfer&) = delete;

    CURL* handle() const { return easy_.get(); }

    /// Queues the completion for a transfer that libcurl has ended with `code`.
    void finish(CURLcode code);

private:
    struct EasyCleanup {
        void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
    };
    struct ListCleanup {
        void operator()(curl_slist* list) const { curl_slist_free_all(list); }
    };

    static size_t onBody(char* data, size_t size, size_t count, void* self);
    static size_t onHeader(char* data, size_t size, size_t count, void* self);
    UrlResponse response() const;

    std::unique_ptr<CURL, EasyCleanup> easy_;
    std::unique_ptr<curl_slist, ListCleanup> headers_;
    const std::size_t maxBodyBytes_;
    const std::shared_ptr<DispatchQueue> queue_;
    UrlSession::DataCompletion completion_;
    Bytes body_;
    UrlRequest::HeaderFields receivedHeaders_;
    bool bodyTooLarge_ = false;
    char errorText_[CURL_ERROR_SIZE] = {};
};

}  // namespace plat
