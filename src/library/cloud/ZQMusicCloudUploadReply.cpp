/*
 * Turns the raw answer to a cloud upload request into a typed reply. readAnswer comes first for
 * all four public functions: it settles whether the body was a JSON object, whether its status was
 * 1, and which error applies. The init, progress and finish replies then share entityReply, which
 * runs a builder for that request only when "data" holds something. The authorization reply reads
 * its single text directly and does not ask for usable data. Nothing is kept between calls.
 */
#include "library/cloud/ZQMusicCloudUploadReply.h"

#include "foundation/BaseError.h"
#include "foundation/ChangeObject.h"
#include "foundation/conveniences/JSONConversion.h"

#include <algorithm>
#include <cctype>

namespace {

// The common part of every answer: whether it was accepted, and either the
// "data" of a success or the error.
struct Answer {
    bool accepted = false;
    // Separate from `accepted`: a refusal in JSON is accepted but has not succeeded.
    bool succeeded = false;
    plat::Value data;
    std::optional<plat::Error> error;
};

Answer readAnswer(const plat::Bytes& body, const std::optional<plat::Error>& transportError) {
    Answer answer;
    // The transport's error wins over the body, which is not parsed at all, so `accepted` stays
    // false.
    if (transportError) {
        answer.error = transportError;
        return answer;
    }
    // An empty body parses to nothing, so it fails like any other non-JSON.
    const plat::Value reply = toDictionaryWithError(body, nullptr);
    answer.accepted = reply.isDictionary();
    std::int64_t status = 0;
    integerWithKey(reply, "status", &status);
    if (status == 1) {
        answer.succeeded = true;
        answer.data = dictionaryWithKey(reply, "data");
        return answer;
    }
    // A body of {"status": 0, "error_code": 7} ends here with `accepted` true, no data and a
    // server error of code 7.
    std::int64_t code = 0;
    integerWithKey(reply, "error_code", &code);
    answer.error = BaseError::errorWithDomainErrorCode(kZQErrorDomainTypeServer, code, std::nullopt);
    return answer;
}

// An empty object counts as no data, just like a missing one.
bool hasUsableData(const Answer& answer) { return answer.data.isDictionary() && answer.data.size() > 0; }

std::optional<std::string> text(const plat::Value& data, std::string_view key) {
    std::optional<std::string> value;
    stringWithKey(data, key, &value);
    return value;
}

// The service's names are ASCII hashes and extensions.
std::optional<std::string> lowerCaseText(const plat::Value& data, std::string_view key) {
    // The lambda takes unsigned char because std::tolower is undefined for negative values, which
    // bytes from 0x80 up would be where char is signed.
    auto value = text(data, key);
    if (value)
        std::transform(value->begin(), value->end(), value->begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return value;
}

template <class Result, class Build>
ZQMusicCloudUploadReply<Result> entityReply(const plat::Bytes& body, const std::optional<plat::Error>& transportError,
                                            Build build) {
    Answer answer = readAnswer(body, transportError);
    // Only the error is moved out; `answer.data` is still needed by the builder below.
    ZQMusicCloudUploadReply<Result> reply{answer.accepted, std::nullopt, std::move(answer.error)};
    if (!answer.succeeded) return reply;
    if (hasUsableData(answer)) {
        reply.result = build(answer.data);
    } else {
        // Status 1 without data still leaves `accepted` true, but the caller gets an error instead
        // of an entity with blank fields.
        reply.error = BaseError::createErrorWithServerVerifiedUnsuccessful();
    }
    return reply;
}

}  // namespace

ZQMusicCloudUploadReply<std::string> authorizationReply(const plat::Bytes& body,
                                                        const std::optional<plat::Error>& transportError) {
    Answer answer = readAnswer(body, transportError);
    ZQMusicCloudUploadReply<std::string> reply{answer.accepted, std::nullopt, std::move(answer.error)};
    // A missing text leaves both result and error empty, so a caller has to check the result as
    // well as the error.
    if (answer.succeeded) reply.result = text(answer.data, "authorization");
    return reply;
}

ZQMusicCloudUploadReply<ZQMusicCloudUploadInitEntity> uploadInitReply(
    const plat::Bytes& body, const std::optional<plat::Error>& transportError) {
    return entityReply<ZQMusicCloudUploadInitEntity>(body, transportError, [](const plat::Value& data) {
        // The order must follow the entity's fields: all five are optional strings, so a swap
        // would compile unnoticed.
        return ZQMusicCloudUploadInitEntity{text(data, "external_host"), text(data, "upload_id"),
                                            text(data, "x-bss-bucket"), lowerCaseText(data, "x-bss-filename"),
                                            text(data, "x-bss-hash")};
    });
}

ZQMusicCloudUploadReply<ZQMusicCloudUploadProgressEntity> uploadProgressReply(
    const plat::Bytes& body, const std::optional<plat::Error>& transportError) {
    return entityReply<ZQMusicCloudUploadProgressEntity>(body, transportError, [](const plat::Value& data) {
        ZQMusicCloudUploadProgressEntity entity;
        integerWithKey(data, "partnumber", &entity.partnumber);
        unsignedIntegerWithKey(data, "total_length", &entity.totalUploadedLength);
        return entity;
    });
}

ZQMusicCloudUploadReply<ZQMusicCloudUploadFinishEntity> uploadFinishReply(
    const plat::Bytes& body, const std::optional<plat::Error>& transportError) {
    return entityReply<ZQMusicCloudUploadFinishEntity>(body, transportError, [](const plat::Value& data) {
        ZQMusicCloudUploadFinishEntity entity;
        integerWithKey(data, "partnumber", &entity.partnumber);
        entity.fileName = lowerCaseText(data, "x-bss-filename");
        entity.bucketName = text(data, "x-bss-bucket");
        entity.etagString = text(data, "Etag");
        // Removes every double quote, not just the outer pair: "ab12" in quotes becomes ab12.
        if (entity.etagString) std::erase(*entity.etagString, '"');
        return entity;
    });
}
