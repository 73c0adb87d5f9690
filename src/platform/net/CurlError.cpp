/*
 * Turns a libcurl result code into an error of the URL domain by searching a fixed table. The
 * table's text becomes the localized description, while libcurl's own wording travels separately
 * under "detail".
 */
#include "platform/net/CurlError.h"

#include "platform/net/UrlError.h"

#include <array>
#include <string>

namespace plat {

namespace {

struct Mapping {
    CURLcode curl;
    UrlErrorCode code;
    const char* message;
};

// Several curl codes may share one error: a failed send or receive, an empty reply and a cut-off
// body all become a lost connection. The search stops at the first match, so a second row for the
// same curl code would have no effect.
constexpr std::array kMappings{
    Mapping{CURLE_OPERATION_TIMEDOUT, kUrlErrorTimedOut, "The request timed out."},
    Mapping{CURLE_UNSUPPORTED_PROTOCOL, kUrlErrorUnsupportedURL, "unsupported URL"},
    Mapping{CURLE_URL_MALFORMAT, kUrlErrorUnsupportedURL, "unsupported URL"},
    Mapping{CURLE_COULDNT_RESOLVE_HOST, kUrlErrorCannotFindHost,
            "A server with the specified hostname could not be found."},
    Mapping{CURLE_COULDNT_RESOLVE_PROXY, kUrlErrorCannotFindHost,
            "A server with the specified hostname could not be found."},
    Mapping{CURLE_COULDNT_CONNECT, kUrlErrorCannotConnectToHost, "Could not connect to the server."},
    Mapping{CURLE_GOT_NOTHING, kUrlErrorNetworkConnectionLost, "The network connection was lost."},
    Mapping{CURLE_SEND_ERROR, kUrlErrorNetworkConnectionLost, "The network connection was lost."},
    Mapping{CURLE_RECV_ERROR, kUrlErrorNetworkConnectionLost, "The network connection was lost."},
    Mapping{CURLE_PARTIAL_FILE, kUrlErrorNetworkConnectionLost, "The network connection was lost."},
    Mapping{CURLE_TOO_MANY_REDIRECTS, kUrlErrorHTTPTooManyRedirects, "too many HTTP redirects"},
    Mapping{CURLE_FILESIZE_EXCEEDED, kUrlErrorDataLengthExceedsMaximum, "resource exceeds maximum size"},
    Mapping{CURLE_PEER_FAILED_VERIFICATION, kUrlErrorServerCertificateUntrusted,
            "The certificate for this server is invalid."},
};

}  // namespace

Error urlErrorFromCurl(CURLcode code, std::string_view detail) {
    Value userInfo;
    // These values stand when no row matches; CURLE_WRITE_ERROR, for example, has none and ends as
    // kUrlErrorUnknown.
    std::string message = "An unknown error occurred.";
    UrlErrorCode mapped = kUrlErrorUnknown;
    for (const Mapping& mapping : kMappings) {
        if (mapping.curl == code) {
            mapped = mapping.code;
            message = mapping.message;
            break;
        }
    }
    userInfo.set(Error::kLocalizedDescriptionKey, message);
    // Without a detail, curl's generic text for the code fills in, so the entry is set either way.
    userInfo.set("detail", detail.empty() ? std::string(curl_easy_strerror(code)) : std::string(detail));
    return Error(kUrlErrorDomain, mapped, std::move(userInfo));
}

}  // namespace plat
