/*
 * Pairs each cloud upload request with the function that reads its answer. Every method wraps the
 * caller's completion in a handler made by `completing` and passes it, with the arguments
 * unchanged, to a temporary `ZQMusicCloudUploadDAO`. When an answer arrives, the handler reads it
 * into a reply, decides whether the completion is due, and tells the requester whether the answer
 * was accepted. No state is kept between calls, so the caller carries the authorisation and the
 * session entity from one step to the next.
 */
#include "library/cloud/ZQMusicCloudUploadBLL.h"

#include "library/cloud/ZQMusicCloudUploadDAO.h"
#include "library/cloud/ZQMusicCloudUploadReply.h"

#include <utility>

namespace {

// The requester's handler: completes once the service answered, or when no
// way is left.
template <class Result, class Read>
ZQMusicCloudUploadDAO::ResponseHandler completing(Read read,
                                                  ZQMusicCloudUploadBLL::CompleteHandler<Result> completeHandler) {
    // The completion is moved into the handler, which may be called several times, once for each
    // way tried; the second argument is ignored.
    return [read, completeHandler = std::move(completeHandler)](const plat::Bytes& body, const auto&,
                                                                const std::optional<plat::Error>& error, bool isLast) {
        const ZQMusicCloudUploadReply<Result> reply = read(body, error);
        // Suppose two ways exist and neither answer is accepted. The first call has `isLast`
        // false, so the completion stays silent; the second has it true, so the completion gets
        // that reply's result and error.
        if (reply.accepted || isLast) completeHandler(reply.result, reply.error);
        // Returning false asks the requester for its next way, so this must agree with the test
        // above: an accepted answer has already completed the request, and a further try could
        // complete it twice.
        return reply.accepted;
    };
}

}  // namespace

void ZQMusicCloudUploadBLL::requestAuthorizationForUploadWithFilename(
    const std::string& filename, const std::string& userId, const std::string& token,
    CompleteHandler<std::string> completeHandler) const {
    ZQMusicCloudUploadDAO().requestAuthorizationForUploadWithFilename(
        filename, userId, token, completing<std::string>(authorizationReply, std::move(completeHandler)));
}

void ZQMusicCloudUploadBLL::uploadFileInitWithFilename(
    const std::string& filename, const std::string& extName, const std::string& userId,
    const std::optional<std::string>& authorization,
    CompleteHandler<ZQMusicCloudUploadInitEntity> completeHandler) const {
    // The entity read from this answer holds the upload host and session ID that the part, query
    // and finish requests need, so this one has to come before them.
    ZQMusicCloudUploadDAO().uploadFileInitWithFilename(
        filename, extName, userId, authorization,
        completing<ZQMusicCloudUploadInitEntity>(uploadInitReply, std::move(completeHandler)));
}

void ZQMusicCloudUploadBLL::uploadFileProgressWithUploadInitEntity(
    const ZQMusicCloudUploadInitEntity& entity, const std::string& filename, const std::string& userId,
    const std::optional<std::string>& authorization, std::int64_t partnumber, const plat::Bytes& fileData,
    CompleteHandler<ZQMusicCloudUploadProgressEntity> completeHandler) const {
    ZQMusicCloudUploadDAO().uploadFileProgressWithUploadInitEntity(
        entity, filename, userId, authorization, partnumber, fileData,
        completing<ZQMusicCloudUploadProgressEntity>(uploadProgressReply, std::move(completeHandler)));
}

void ZQMusicCloudUploadBLL::queryUploadFileProgressWithUploadInitEntity(
    const ZQMusicCloudUploadInitEntity& entity, const std::string& filename, const std::string& userId,
    CompleteHandler<ZQMusicCloudUploadProgressEntity> completeHandler) const {
    // Uses the same reader as a part upload, so both answers arrive as the same entity type.
    // Unlike the part upload, this request takes no authorisation.
    ZQMusicCloudUploadDAO().queryUploadFileProgressWithUploadInitEntity(
        entity, filename, userId,
        completing<ZQMusicCloudUploadProgressEntity>(uploadProgressReply, std::move(completeHandler)));
}

void ZQMusicCloudUploadBLL::uploadFileFinishWithUploadInitEntity(
    const ZQMusicCloudUploadInitEntity& entity, const std::string& filename, const std::string& userId,
    const std::optional<std::string>& authorization, std::int64_t partnumber, const std::string& fileMd5,
    CompleteHandler<ZQMusicCloudUploadFinishEntity> completeHandler) const {
    // Has its own reader and entity type, so the progress reader cannot stand in for it.
    ZQMusicCloudUploadDAO().uploadFileFinishWithUploadInitEntity(
        entity, filename, userId, authorization, partnumber, fileMd5,
        completing<ZQMusicCloudUploadFinishEntity>(uploadFinishReply, std::move(completeHandler)));
}
