#pragma once

#include "library/cloud/ZQMusicCloudUploadEntities.h"
#include "platform/value/Error.h"
#include "platform/value/Value.h"

#include <optional>
#include <string>

/// What one answer to a request of the cloud upload comes to.
template <class Result>
struct ZQMusicCloudUploadReply {
    /// The body is a JSON object: the service itself answered, so trying
    /// another way to the host would not change it.
    bool accepted = false;
    std::optional<Result> result;
    /// The service's refusal ("kZQErrorDomainTypeServer" with its
    /// "error_code", 0 when it gave none or the body is not JSON), 30006 for
    /// a success without usable "data", or the transport's error.
    std::optional<plat::Error> error;
};

// Each reads the body of its request's answer ({"status": 1, "data": {…}} on
// success) unless the transport failed, in which case the transport's error
// is the answer. Any bytes are safe to hand in.

/// "data"."authorization" as it stands; none without an error when missing.
ZQMusicCloudUploadReply<std::string> authorizationReply(const plat::Bytes& body,
                                                        const std::optional<plat::Error>& transportError);
ZQMusicCloudUploadReply<ZQMusicCloudUploadInitEntity> uploadInitReply(const plat::Bytes& body,
                                                                      const std::optional<plat::Error>& transportError);
/// The answer to a part and to the part query.
ZQMusicCloudUploadReply<ZQMusicCloudUploadProgressEntity> uploadProgressReply(
    const plat::Bytes& body, const std::optional<plat::Error>& transportError);
ZQMusicCloudUploadReply<ZQMusicCloudUploadFinishEntity> uploadFinishReply(
    const plat::Bytes& body, const std::optional<plat::Error>& transportError);
