/*
 * Builds the HTTP requests of a multipart upload and hands them to `ZQHttpRequester`.
 * Authorisation and init go to addresses taken from the network configuration; the part, query and
 * finish requests go to the upload host named by the init entity. Each method puts its parameters
 * in the query string, fills a `Send` and passes it to `send` with the response handler. Answers
 * are not interpreted here: the handler receives them as they come. If a configured address is
 * missing, the handler is answered at once with an error and no request is sent.
 */
#include "library/cloud/ZQMusicCloudUploadDAO.h"

#include "foundation/conveniences/URLString.h"
#include "foundation/identity/ApplicationInfo.h"
#include "service/config/NetworkConfig.h"

#include <strings.h>

#include <initializer_list>
#include <utility>

namespace {

constexpr double kTimeoutSeconds = 6;
// Part requests carry file data in their body, so they get 20 seconds where the others, whose
// bodies are empty, get 6.
constexpr double kPartTimeoutSeconds = 20;

using Parameters = std::initializer_list<std::pair<const char*, std::string>>;

// "?name=value&…" in the order given, every value percent-encoded.
std::string queryText(Parameters parameters) {
    // Pairs ("bucket", "b") and ("partnumber", "2") give "?bucket=b&partnumber=2". Names are added
    // unencoded, so they must be plain literals that need no escaping. The parameter list does not
    // own its pairs; they live until the end of the calling expression, so the list must be used
    // up here and not kept.
    std::string query;
    for (const auto& [name, value] : parameters) {
        // An empty query means this is the first pair, so no counter is needed to choose between
        // "?" and "&".
        query += query.empty() ? "?" : "&";
        query += name;
        query += '=';
        query += URLEncoding(value);
    }
    return query;
}

std::string appid() { return std::to_string(ApplicationInfo::appID()); }

bool startsWithIgnoringCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && ::strncasecmp(text.data(), prefix.data(), prefix.size()) == 0;
}

// One request, described by value. The callers fill it by position, so changing the order of the
// fields means changing every `send({...})` below.
struct Send {
    std::string url;
    const char* method;
    plat::UrlRequest::HeaderFields headers;
    plat::Bytes body;
    double timeout;
    bool ownSession;
};

// Takes the description by value so that its texts and body can be moved into the request. A
// part's data is therefore copied once, when the caller fills in `Send`, and not again here.
void send(Send what, ZQMusicCloudUploadDAO::ResponseHandler responseHandler) {
    plat::UrlRequest request;
    request.url = std::move(what.url);
    request.method = what.method;
    request.headerFields = std::move(what.headers);
    request.body = std::move(what.body);
    request.timeoutInterval = what.timeout;
    const ZQHttpRequester requester;
    // Chooses between two overloads of the requester. Of the requests in this class, only the
    // query for uploaded parts takes the one without the flag.
    if (what.ownSession) {
        requester.request(request, true, std::move(responseHandler));
    } else {
        requester.request(request, std::move(responseHandler));
    }
}

// The configured address of the key, or the handler answered with an error.
std::optional<std::string> configuredAddress(std::string_view key,
                                             const ZQMusicCloudUploadDAO::ResponseHandler& responseHandler) {
    auto address = NetworkConfig::shared().urlByKey(key);
    // The handler runs right here, on the caller's thread and before the request method returns.
    // Passing true for the last argument marks this as the final answer; without it, a completion
    // waiting for another way would not be called. Callers must still own the handler at this
    // point, so they move it into `send` only afterwards.
    if (!address) responseHandler({}, std::nullopt, plat::Error(ZQMusicCloudUploadDAO::kNoURLDomain, -1), true);
    return address;
}

}  // namespace

std::string ZQMusicCloudUploadDAO::uploadHostAddress(const std::optional<std::string>& uploadHostUrl) {
    const std::string host = uploadHostUrl.value_or("");
    if (startsWithIgnoringCase(host, "http://") || startsWithIgnoringCase(host, "https://")) return host;
    return "http://" + host;
}

// First step of an upload: it has no authorisation to send yet, so the user is identified by ID
// and token in the query string. The complete URL is therefore as confidential as the token and
// does not belong in logs.
void ZQMusicCloudUploadDAO::requestAuthorizationForUploadWithFilename(const std::string& filename,
                                                                      const std::string& userId,
                                                                      const std::string& token,
                                                                      ResponseHandler responseHandler) const {
    const auto address = configuredAddress("NetworkOptionMusicCloud_Auth", responseHandler);
    // Returning is enough, since `configuredAddress` has already answered the handler; answering
    // again would complete the request twice.
    if (!address) return;
    const std::string query = queryText({{"bucket", kBucket},
                                         {"filename", filename},
                                         {"method", "POST"},
                                         {"userid", userId},
                                         {"token", token},
                                         {"appid", appid()},
                                         {"version", ApplicationInfo::appVersionString()}});
    send({*address + query, "GET", {{"UserAgent", "MusicCloudAuthorization"}}, {}, kTimeoutSeconds, true},
         std::move(responseHandler));
}

// Opens the upload session. Sends no body although it is a POST: everything the service is told is
// in the query string and the headers.
void ZQMusicCloudUploadDAO::uploadFileInitWithFilename(const std::string& filename, const std::string& extName,
                                                       const std::string& userId,
                                                       const std::optional<std::string>& authorization,
                                                       ResponseHandler responseHandler) const {
    const auto address = configuredAddress("NetworkOptionMusicCloud_Init", responseHandler);
    if (!address) return;
    const std::string query = queryText({{"bucket", kBucket},
                                         {"filename", filename},
                                         {"extendname", extName},
                                         {"version", ApplicationInfo::appVersionString()},
                                         {"userid", userId},
                                         {"appid", appid()}});
    plat::UrlRequest::HeaderFields headers{{"UserAgent", "MusicCloudUploadFileInit"}};
    // Without an authorisation the header is left out altogether, whereas a part upload sends it
    // with an empty value.
    if (authorization) headers.emplace_back("Authorization", *authorization);
    send({*address + query, "POST", std::move(headers), {}, kTimeoutSeconds, true}, std::move(responseHandler));
}

// Sends one part of the file. The address comes from the entity and not from the configuration, so
// there is no early answer to the handler here, and the entity must be the one from this session's
// init.
void ZQMusicCloudUploadDAO::uploadFileProgressWithUploadInitEntity(const ZQMusicCloudUploadInitEntity& entity,
                                                                   const std::string& filename,
                                                                   const std::string& userId,
                                                                   const std::optional<std::string>& authorization,
                                                                   std::int64_t partnumber, const plat::Bytes& fileData,
                                                                   ResponseHandler responseHandler) const {
    const std::string query = queryText({{"bucket", kBucket},
                                         {"filename", filename},
                                         {"partnumber", std::to_string(partnumber)},
                                         {"upload_id", entity.uploadID.value_or("")},
                                         {"version", ApplicationInfo::appVersionString()},
                                         {"userid", userId},
                                         {"appid", appid()}});
    // The length header is taken from the same buffer that is sent as the body, so the two agree.
    // Part 3 with 1000 bytes goes out with partnumber=3 in the query and a Content-Length of 1000.
    send({uploadHostAddress(entity.uploadHostUrl) + "/multipart/upload" + query,
          "POST",
          {{"UserAgent", "MusicCloudUploadFileProgress"},
           {"Authorization", authorization.value_or("")},
           {"Content-Length", std::to_string(fileData.size())}},
          fileData,
          kPartTimeoutSeconds,
          true},
         std::move(responseHandler));
}

// Asks about the parts of an existing session, which is identified by bucket, file name and upload
// ID. It changes no state on this side and sends neither a part number nor an authorisation.
void ZQMusicCloudUploadDAO::queryUploadFileProgressWithUploadInitEntity(const ZQMusicCloudUploadInitEntity& entity,
                                                                        const std::string& filename,
                                                                        const std::string& userId,
                                                                        ResponseHandler responseHandler) const {
    const std::string query = queryText({{"bucket", kBucket},
                                         {"filename", filename},
                                         {"upload_id", entity.uploadID.value_or("")},
                                         {"version", ApplicationInfo::appVersionString()},
                                         {"userid", userId},
                                         {"appid", appid()}});
    send({uploadHostAddress(entity.uploadHostUrl) + "/multipart/query/partnumber" + query,
          "GET",
          {{"UserAgent", "MusicCloudQueryUploadFileProgress"}},
          {},
          kTimeoutSeconds,
          false},
         std::move(responseHandler));
}

// Closes the session. The MD5 text and the part number are passed on as the caller gives them,
// without being checked against the parts sent, so the caller must supply values that match this
// session.
void ZQMusicCloudUploadDAO::uploadFileFinishWithUploadInitEntity(const ZQMusicCloudUploadInitEntity& entity,
                                                                 const std::string& filename, const std::string& userId,
                                                                 const std::optional<std::string>& authorization,
                                                                 std::int64_t partnumber, const std::string& fileMd5,
                                                                 ResponseHandler responseHandler) const {
    const std::string query = queryText({{"bucket", kBucket},
                                         {"filename", filename},
                                         {"partnumber", std::to_string(partnumber)},
                                         {"upload_id", entity.uploadID.value_or("")},
                                         {"md5", fileMd5},
                                         {"version", ApplicationInfo::appVersionString()},
                                         {"userid", userId},
                                         {"appid", appid()},
                                         {"if_id3", "1"}});
    plat::UrlRequest::HeaderFields headers{{"UserAgent", "MusicCloudUploadFileFinish"}};
    if (authorization) headers.emplace_back("Authorization", *authorization);
    // Uses the same host as the parts but a different path, and the short timeout, since no file
    // data travels with it.
    send({uploadHostAddress(entity.uploadHostUrl) + "/multipart/complete" + query,
          "POST",
          std::move(headers),
          {},
          kTimeoutSeconds,
          true},
         std::move(responseHandler));
}
