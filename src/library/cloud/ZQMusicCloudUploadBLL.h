#pragma once

#include "library/cloud/ZQMusicCloudUploadEntities.h"
#include "platform/value/Error.h"
#include "platform/value/Value.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

/// The cloud upload's requests with their answers read into results: sends
/// through `ZQMusicCloudUploadDAO` and reads each answer with the functions
/// of ZQMusicCloudUploadReply.h. A body that is not a JSON object makes the
/// requester try its next way to the host.
///
/// Threads: any. Each completion is called exactly once, with a result or an
/// error, on the callback queue of the request's URL session (see
/// `ZQMusicCloudUploadDAO` for a missing address).
class ZQMusicCloudUploadBLL {
public:
    template <class Result>
    using CompleteHandler =
        std::function<void(const std::optional<Result>& result, const std::optional<plat::Error>& error)>;

    void requestAuthorizationForUploadWithFilename(const std::string& filename, const std::string& userId,
                                                   const std::string& token,
                                                   CompleteHandler<std::string> completeHandler) const;
    void uploadFileInitWithFilename(const std::string& filename, const std::string& extName, const std::string& userId,
                                    const std::optional<std::string>& authorization,
                                    CompleteHandler<ZQMusicCloudUploadInitEntity> completeHandler) const;
    void uploadFileProgressWithUploadInitEntity(
        const ZQMusicCloudUploadInitEntity& entity, const std::string& filename, const std::string& userId,
        const std::optional<std::string>& authorization, std::int64_t partnumber, const plat::Bytes& fileData,
        CompleteHandler<ZQMusicCloudUploadProgressEntity> completeHandler) const;
    void queryUploadFileProgressWithUploadInitEntity(
        const ZQMusicCloudUploadInitEntity& entity, const std::string& filename, const std::string& userId,
        CompleteHandler<ZQMusicCloudUploadProgressEntity> completeHandler) const;
    void uploadFileFinishWithUploadInitEntity(const ZQMusicCloudUploadInitEntity& entity, const std::string& filename,
                                              const std::string& userId,
                                              const std::optional<std::string>& authorization, std::int64_t partnumber,
                                              const std::string& fileMd5,
                                              CompleteHandler<ZQMusicCloudUploadFinishEntity> completeHandler) const;
};
