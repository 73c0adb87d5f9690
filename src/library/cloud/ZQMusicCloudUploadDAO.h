#pragma once

#include "library/cloud/ZQMusicCloudUploadEntities.h"
#include "service/http/ZQHttpRequester.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

/// The five requests of the multipart cloud upload, each sent through a new
/// `ZQHttpRequester`. Every query value is percent-encoded, so a file name
/// or a page's text cannot add or change a parameter. No address, query or
/// header value is logged: they carry the user's token and the upload
/// authorisation.
///
/// Threads: any. The handler runs on the callback queue of the request's URL
/// session; when the network configuration has no address for the
/// authorisation or init request, it runs at once on the calling thread
/// with an error and the last-try flag set.
class ZQMusicCloudUploadDAO {
public:
    using ResponseHandler = ZQHttpRequester::ResponseHandler;

    static constexpr const char* kBucket = "musicclound";
    static constexpr const char* kNoURLDomain = "request url is nil";

    /// GET, 6 s, a session of its own.
    void requestAuthorizationForUploadWithFilename(const std::string& filename, const std::string& userId,
                                                   const std::string& token, ResponseHandler responseHandler) const;
    /// POST, 6 s, a session of its own; "Authorization" only when given.
    void uploadFileInitWithFilename(const std::string& filename, const std::string& extName, const std::string& userId,
                                    const std::optional<std::string>& authorization,
                                    ResponseHandler responseHandler) const;
    /// POST of the part's bytes, 20 s, a session of its own; "Authorization"
    /// is sent empty when there is none.
    void uploadFileProgressWithUploadInitEntity(const ZQMusicCloudUploadInitEntity& entity, const std::string& filename,
                                                const std::string& userId,
                                                const std::optional<std::string>& authorization,
                                                std::int64_t partnumber, const plat::Bytes& fileData,
                                                ResponseHandler responseHandler) const;
    /// GET, 6 s, the requester's shared session.
    void queryUploadFileProgressWithUploadInitEntity(const ZQMusicCloudUploadInitEntity& entity,
                                                     const std::string& filename, const std::string& userId,
                                                     ResponseHandler responseHandler) const;
    /// POST, 6 s, a session of its own; "Authorization" only when given.
    void uploadFileFinishWithUploadInitEntity(const ZQMusicCloudUploadInitEntity& entity, const std::string& filename,
                                              const std::string& userId,
                                              const std::optional<std::string>& authorization, std::int64_t partnumber,
                                              const std::string& fileMd5, ResponseHandler responseHandler) const;

    /// The session host with "http://" in front unless it begins with
    /// "http://" or "https://" (in any case).
    static std::string uploadHostAddress(const std::optional<std::string>& uploadHostUrl);
};
