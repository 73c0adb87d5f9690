/*
 * Carries out one web request on a libcurl easy handle, keeping the body in memory or writing it
 * to a download file. The constructors set the options; during the transfer libcurl calls the
 * static callbacks with this object as their user pointer, and they collect headers and body and
 * note why they stopped something. At the end finish() turns the result code and those notes into
 * a response or an error and posts the completion to the caller's queue. libcurl holds raw
 * pointers into this object, so it must keep its address while the handle is in use.
 */
#include "platform/net/CurlTransfer.h"

#include "platform/net/CurlError.h"
#include "platform/net/UrlError.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <strings.h>
#include <sys/socket.h>

#include <cstdlib>
#include <string_view>

namespace plat {

namespace {

constexpr long kMaxRedirects = 10;
constexpr double kDefaultTimeoutSeconds = 60;

// Also removes the CR LF that ends a header line. The result points into the given text, so
// callers copy it before that buffer goes.
std::string_view trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

// On lack of memory curl_slist_append returns null and leaves the old list intact; returning that
// list keeps it owned, so it can still be freed.
curl_slist* appendLine(curl_slist* list, const std::string& line) {
    curl_slist* longer = curl_slist_append(list, line.c_str());
    return longer ? longer : list;
}

// libcurl's "HOST:PORT:CONNECT-TO-HOST:CONNECT-TO-PORT"; an IPv6 address
// goes in brackets so that its colons do not split the entry.
std::string connectToEntry(const UrlRequest::ConnectTo& entry) {
    const auto bracketed = [](const std::string& host) {
        return host.find(':') != std::string::npos ? "[" + host + "]" : host;
    };
    return bracketed(entry.host) + ":" + std::to_string(entry.port) + ":" + bracketed(entry.address) + ":" +
           std::to_string(entry.addressPort);
}

// Other address families give "?", so a refusal still has a text to report.
std::string addressText(const sockaddr& address) {
    if (address.sa_family != AF_INET && address.sa_family != AF_INET6) return "?";
    char text[INET6_ADDRSTRLEN] = {};
    const void* bytes = address.sa_family == AF_INET6
                            ? static_cast<const void*>(&reinterpret_cast<const sockaddr_in6&>(address).sin6_addr)
                            : static_cast<const void*>(&reinterpret_cast<const sockaddr_in&>(address).sin_addr);
    return ::inet_ntop(address.sa_family, bytes, text, sizeof text) ? text : "?";
}

}  // namespace

CurlTransfer::CurlTransfer(const UrlRequest& request, std::size_t maxBodyBytes, std::shared_ptr<DispatchQueue> queue,
                           UrlSession::Progress progress, UrlSession::DataCompletion completion)
    : CurlTransfer(request, std::move(queue), std::move(progress)) {
    maxBodyBytes_ = maxBodyBytes;
    dataCompletion_ = std::move(completion);
    // Lets libcurl turn down an answer whose announced length is over the limit. The length may be
    // missing, so keep() also counts the bytes that arrive.
    if (easy_) curl_easy_setopt(easy_.get(), CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(maxBodyBytes_));
}

CurlTransfer::CurlTransfer(const UrlRequest& request, std::unique_ptr<DownloadFile> file,
                           std::shared_ptr<DispatchQueue> queue, UrlSession::Progress progress,
                           UrlSession::DownloadCompletion completion)
    : CurlTransfer(request, std::move(queue), std::move(progress)) {
    // A set file_ is what marks a download: keep() writes to it and finish() takes the download
    // branch.
    file_ = std::move(file);
    downloadCompletion_ = std::move(completion);
}

CurlTransfer::CurlTransfer(const UrlRequest& request, std::shared_ptr<DispatchQueue> queue,
                           UrlSession::Progress progress)
    : easy_(curl_easy_init()), queue_(std::move(queue)), progress_(std::move(progress)) {
    CURL* easy = easy_.get();
    // The object can still be finished without a handle: CurlMulti::add checks for this and
    // reports CURLE_OUT_OF_MEMORY.
    if (!easy) return;
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errorText_);
    // Keeps libcurl from using signals for its timeouts, which do not suit a process with several
    // threads.
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_URL, request.url.c_str());
    // Nothing but web requests, also after a redirect: a server must not be
    // able to send us to file:// or any other scheme libcurl knows.
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, kMaxRedirects);
    // Zero or a negative interval means 60 seconds; 2.5 becomes 2500 ms. The limit covers the
    // whole transfer, body included, not just a pause in it.
    const double seconds = request.timeoutInterval > 0 ? request.timeoutInterval : kDefaultTimeoutSeconds;
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(seconds * 1000));
    if (const char* caFile = std::getenv("PLIMO_CA_FILE"); caFile && *caFile) {
        curl_easy_setopt(easy, CURLOPT_CAINFO, caFile);
        // Without this, a default certificate directory could still be consulted beside the given
        // file.
        curl_easy_setopt(easy, CURLOPT_CAPATH, nullptr);
    }
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &CurlTransfer::onBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &CurlTransfer::onHeader);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, this);

    if (request.method == "GET") {
        curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    } else if (request.method == "HEAD") {
        curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
    } else {
        // CUSTOMREQUEST changes only the method word. A PUT with a body is therefore set up like a
        // POST by the options below and sent under its own name.
        if (request.method == "POST") curl_easy_setopt(easy, CURLOPT_POST, 1L);
        else curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, request.method.c_str());
        if (request.method == "POST" || !request.body.empty()) {
            // The size has to come before COPYPOSTFIELDS, which copies that many bytes; without it
            // libcurl would take the body for a C string and stop at the first zero byte.
            curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
            curl_easy_setopt(easy, CURLOPT_COPYPOSTFIELDS, reinterpret_cast<const char*>(request.body.data()));
        }
    }

    curl_slist* headers = nullptr;
    bool expectGiven = false;
    for (const auto& [name, value] : request.headerFields) {
        // Field names ignore case, so "expect" from the caller also suppresses the line added
        // below.
        expectGiven = expectGiven || ::strcasecmp(name.c_str(), "Expect") == 0;
        // "Name:" would remove the field; "Name;" is libcurl's form for an empty one.
        headers = appendLine(headers, value.empty() ? name + ";" : name + ": " + value);
    }
    // Bodies go at once, without waiting for "100 Continue".
    if (!expectGiven) headers = appendLine(headers, "Expect:");
    // libcurl does not copy the list, so a member owns it for as long as the handle may read it;
    // the same goes for connectTo_.
    headers_.reset(headers);
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);

    curl_slist* connectTo = nullptr;
    for (const auto& entry : request.connectTo) connectTo = appendLine(connectTo, connectToEntry(entry));
    connectTo_.reset(connectTo);
    if (connectTo) curl_easy_setopt(easy, CURLOPT_CONNECT_TO, connectTo);

    if (request.connectFilter) {
        connectFilter_ = request.connectFilter;
        // An empty string turns proxies off, including those named in the environment. Through a
        // proxy, the filter would see the proxy's address instead of the server's.
        curl_easy_setopt(easy, CURLOPT_PROXY, "");
        // New connections are judged before they are opened; a connection
        // that another transfer left open is judged before it is used.
        curl_easy_setopt(easy, CURLOPT_OPENSOCKETFUNCTION, &CurlTransfer::onOpenSocket);
        curl_easy_setopt(easy, CURLOPT_OPENSOCKETDATA, this);
        curl_easy_setopt(easy, CURLOPT_PREREQFUNCTION, &CurlTransfer::onRequestReady);
        curl_easy_setopt(easy, CURLOPT_PREREQDATA, this);
    }
}

bool CurlTransfer::mayConnect(const sockaddr& address, const std::string& text) {
    if (connectFilter_(address)) return true;
    // The first refused address is the one reported. The note alone is no failure, since libcurl
    // may go on to another address of the host and succeed.
    if (!refusedAddress_) refusedAddress_ = text;
    return false;
}

curl_socket_t CurlTransfer::onOpenSocket(void* self, curlsocktype purpose, curl_sockaddr* address) {
    auto* transfer = static_cast<CurlTransfer*>(self);
    // Sockets for any purpose other than an outgoing connection are refused too, without asking
    // the filter.
    if (purpose != CURLSOCKTYPE_IPCXN || !transfer->mayConnect(address->addr, addressText(address->addr))) {
        return CURL_SOCKET_BAD;
    }
    // SOCK_CLOEXEC keeps programs that this process starts from inheriting the connection.
    return ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
}

int CurlTransfer::onRequestReady(void* self, char* primaryAddress, char*, int primaryPort, int) {
    auto* transfer = static_cast<CurlTransfer*>(self);
    sockaddr_storage storage{};
    auto& v4 = reinterpret_cast<sockaddr_in&>(storage);
    auto& v6 = reinterpret_cast<sockaddr_in6&>(storage);
    // The address comes as text and is parsed back into the form the filter takes, first as IPv4,
    // then as IPv6. Text that is neither is refused without asking the filter.
    if (::inet_pton(AF_INET, primaryAddress, &v4.sin_addr) == 1) {
        v4.sin_family = AF_INET;
        v4.sin_port = htons(static_cast<std::uint16_t>(primaryPort));
    } else if (::inet_pton(AF_INET6, primaryAddress, &v6.sin6_addr) == 1) {
        v6.sin6_family = AF_INET6;
        v6.sin6_port = htons(static_cast<std::uint16_t>(primaryPort));
    } else {
        if (!transfer->refusedAddress_) transfer->refusedAddress_ = primaryAddress;
        return CURL_PREREQFUNC_ABORT;
    }
    return transfer->mayConnect(reinterpret_cast<const sockaddr&>(storage), primaryAddress) ? CURL_PREREQFUNC_OK
                                                                                            : CURL_PREREQFUNC_ABORT;
}

size_t CurlTransfer::onBody(char* data, size_t size, size_t count, void* self) {
    auto* transfer = static_cast<CurlTransfer*>(self);
    const size_t length = size * count;
    // Returning less than the given length makes libcurl stop with CURLE_WRITE_ERROR; keep() has
    // by then noted the actual reason for failure().
    if (!transfer->keep(data, length)) return 0;
    transfer->received_ += static_cast<std::int64_t>(length);
    transfer->reportProgress();
    return length;
}

bool CurlTransfer::keep(const char* data, size_t length) {
    if (file_) {
        writeFailed_ = !file_->write(std::string_view(data, length));
        return !writeFailed_;
    }
    // Subtracting avoids an overflowing sum, and body_ never grows past the limit, so the
    // difference does not wrap. With a limit of 100 and 90 bytes held, 10 more fit and 11 do not.
    if (length > maxBodyBytes_ - body_.size()) {
        bodyTooLarge_ = true;
        return false;
    }
    body_.insert(body_.end(), data, data + length);
    return true;
}

void CurlTransfer::reportProgress() {
    if (!progress_) return;
    // -1 means the length is unknown, as libcurl itself reports when the server announces none.
    curl_off_t expected = -1;
    if (curl_easy_getinfo(easy_.get(), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &expected) != CURLE_OK) expected = -1;
    // The block captures copies and not this, because it may run after the transfer has been
    // destroyed.
    queue_->async([progress = progress_, received = received_, expected = std::int64_t{expected}] {
        progress(received, expected);
    });
}

// Call this before the transfer goes to CurlMulti::add; afterwards the transfer thread uses both
// task_ and the handle.
void CurlTransfer::watch(std::shared_ptr<const UrlSessionTask> task) {
    task_ = std::move(task);
    if (!easy_) return;
    curl_easy_setopt(easy_.get(), CURLOPT_XFERINFOFUNCTION, &CurlTransfer::onTransferInfo);
    curl_easy_setopt(easy_.get(), CURLOPT_XFERINFODATA, this);
    // Progress calls are off by default, and without this line onTransferInfo would not be called.
    curl_easy_setopt(easy_.get(), CURLOPT_NOPROGRESS, 0L);
}

int CurlTransfer::onTransferInfo(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    const auto* transfer = static_cast<const CurlTransfer*>(self);
    // A non-zero result ends the transfer with CURLE_ABORTED_BY_CALLBACK. libcurl also calls this
    // while no data flows, so a stalled transfer notices the cancellation too.
    return transfer->task_ && transfer->task_->isCancelled() ? 1 : 0;
}

size_t CurlTransfer::onHeader(char* data, size_t size, size_t count, void* self) {
    auto* transfer = static_cast<CurlTransfer*>(self);
    const std::string_view line(data, size * count);
    // Each status line starts a new answer (after a redirect or "100 Continue").
    if (line.starts_with("HTTP/")) {
        transfer->receivedHeaders_.clear();
    } else if (const auto colon = line.find(':'); colon != std::string_view::npos) {
        // Splits at the first colon, so a value with colons of its own stays whole: "X: a:b" gives
        // "X" and "a:b". The blank line that ends the headers has no colon and is skipped.
        transfer->receivedHeaders_.emplace_back(std::string(trimmed(line.substr(0, colon))),
                                                std::string(trimmed(line.substr(colon + 1))));
    }
    return size * count;
}

UrlResponse CurlTransfer::response() const {
    UrlResponse response;
    CURL* easy = easy_.get();
    char* url = nullptr;
    // After redirects this is the address of the last hop, not the one requested.
    if (curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &url) == CURLE_OK && url) response.url = url;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &response.statusCode);
    curl_off_t length = -1;
    if (curl_easy_getinfo(easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK) {
        response.expectedContentLength = length;
    }
    response.headerFields = receivedHeaders_;
    return response;
}

std::optional<Error> CurlTransfer::failure(CURLcode code) const {
    if (code == CURLE_OK) return std::nullopt;
    // The order of these checks decides which cause is named. Cancellation goes first because a
    // refusal in onRequestReady ends with the same curl code.
    if (code == CURLE_ABORTED_BY_CALLBACK && task_ && task_->isCancelled()) {
        Value userInfo;
        userInfo.set(Error::kLocalizedDescriptionKey, "cancelled");
        return Error(kUrlErrorDomain, kUrlErrorCancelled, std::move(userInfo));
    }
    // The code is checked as well because a refusal may have been noted before another address was
    // accepted; a timeout after that is still reported as a timeout.
    if (refusedAddress_ && (code == CURLE_COULDNT_CONNECT || code == CURLE_ABORTED_BY_CALLBACK)) {
        Value userInfo;
        userInfo.set(Error::kLocalizedDescriptionKey,
                     "The address " + *refusedAddress_ + " is not one this request may connect to.");
        return Error(kUrlErrorDomain, kUrlErrorCannotConnectToHost, std::move(userInfo));
    }
    // Here curl's own code is only a write error. Passing CURLE_FILESIZE_EXCEEDED gives the same
    // error as when libcurl itself turns down the announced length.
    if (bodyTooLarge_) return urlErrorFromCurl(CURLE_FILESIZE_EXCEEDED, {});
    if (writeFailed_) {
        Value userInfo;
        userInfo.set(Error::kLocalizedDescriptionKey, "The file could not be written.");
        return Error(kUrlErrorDomain, kUrlErrorCannotWriteToFile, std::move(userInfo));
    }
    return urlErrorFromCurl(code, errorText_);
}

void CurlTransfer::finish(CURLcode code) {
    std::optional<Error> error = failure(code);
    // A failing close counts as a failed write, so it has to be known before the answer is built.
    if (file_ && !error && !file_->close()) {
        writeFailed_ = true;
        error = failure(CURLE_WRITE_ERROR);
    }
    std::optional<UrlResponse> answer;
    // A transfer without a handle arrives with an error code, so response() is not called on a
    // null handle.
    if (!error) answer = response();
    if (file_) {
        // The file goes when the completion has had its chance to move it.
        std::shared_ptr<DownloadFile> file = std::move(file_);
        // Completion, file and results move into the block, which no longer needs the transfer.
        // This also means that finish() may run only once.
        queue_->async(
            [completion = std::move(downloadCompletion_), file, answer = std::move(answer), error = std::move(error)] {
                completion(error ? std::nullopt : std::optional(file->path()), answer, error);
            });
        return;
    }
    // Drops a partial body, so an error comes with no data.
    if (error) body_.clear();
    queue_->async([completion = std::move(dataCompletion_), body = std::move(body_), answer = std::move(answer),
                   error = std::move(error)] { completion(body, answer, error); });
}

}  // namespace plat
