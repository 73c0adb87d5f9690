#pragma once

#include "platform/net/DownloadFile.h"
#include "platform/net/UrlRequest.h"
#include "platform/net/UrlSession.h"

#include <curl/curl.h>

#include <cstdint>
#include <memory>
#include <string>

namespace plat {

/// One transfer: its libcurl handle with every option set from the request,
/// the bytes (or the body file) and header lines received so far, and where
/// its result goes. Made on the caller's thread, then used only on the
/// transfer thread.
class CurlTransfer {
public:
    /// Keeps the body in memory, up to `maxBodyBytes`.
    CurlTransfer(const UrlRequest& request, std::size_t maxBodyBytes, std::shared_ptr<DispatchQueue> queue,
                 UrlSession::Progress progress, UrlSession::DataCompletion completion);
    /// Writes the body into `file`.
    CurlTransfer(const UrlRequest& request, std::unique_ptr<DownloadFile> file, std::shared_ptr<DispatchQueue> queue,
                 UrlSession::Progress progress, UrlSession::DownloadCompletion completion);
    CurlTransfer(const CurlTransfer&) = delete;
    CurlTransfer& operator=(const CurlTransfer&) = delete;

    CURL* handle() const { return easy_.get(); }
    /// Ends the transfer once `task` is cancelled.
    void watch(std::shared_ptr<const UrlSessionTask> task);

    /// Queues the completion for a transfer that libcurl has ended with `code`.
    void finish(CURLcode code);

private:
    struct EasyCleanup {
        void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
    };
    struct ListCleanup {
        void operator()(curl_slist* list) const { curl_slist_free_all(list); }
    };

    CurlTransfer(const UrlRequest& request, std::shared_ptr<DispatchQueue> queue, UrlSession::Progress progress);
    static size_t onBody(char* data, size_t size, size_t count, void* self);
    static size_t onHeader(char* data, size_t size, size_t count, void* self);
    static int onTransferInfo(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t);
    static curl_socket_t onOpenSocket(void* self, curlsocktype purpose, curl_sockaddr* address);
    static int onRequestReady(void* self, char* primaryAddress, char* localAddress, int primaryPort, int localPort);
    /// Asks the connect filter, keeping the first refused address for the error.
    bool mayConnect(const sockaddr& address, const std::string& text);
    bool keep(const char* data, size_t length);
    void reportProgress();
    std::optional<Error> failure(CURLcode code) const;
    UrlResponse response() const;

    std::unique_ptr<CURL, EasyCleanup> easy_;
    std::unique_ptr<curl_slist, ListCleanup> headers_;
    std::unique_ptr<curl_slist, ListCleanup> connectTo_;
    const std::shared_ptr<DispatchQueue> queue_;
    const UrlSession::Progress progress_;
    std::size_t maxBodyBytes_ = 0;
    UrlSession::DataCompletion dataCompletion_;
    Bytes body_;
    std::unique_ptr<DownloadFile> file_;
    UrlSession::DownloadCompletion downloadCompletion_;
    std::int64_t received_ = 0;
    UrlRequest::HeaderFields receivedHeaders_;
    bool bodyTooLarge_ = false;
    bool writeFailed_ = false;
    std::shared_ptr<const UrlSessionTask> task_;
    UrlRequest::ConnectFilter connectFilter_;
    std::optional<std::string> refusedAddress_;
    char errorText_[CURL_ERROR_SIZE] = {};
};

}  // namespace plat
