/*
 * Sends the entity's versions in a POST and turns the outcome into one of the three codes. One
 * random number goes into the request body and, through the capture, into applyAckReply, so both
 * work with the same value.
 */
#include "service/ack/AckEntity.h"

#include "platform/net/UrlSession.h"
#include "platform/runloop/Clock.h"
#include "service/ack/AckReply.h"
#include "service/ack/AckRequestBody.h"

namespace {

constexpr double kTimeoutSeconds = 6;
constexpr long kServiceUnavailable = 503;

}  // namespace

void AckEntity::readFromRemote(const std::string& address, const std::string& host, Completion completion) {
    const std::int32_t randomNumber = randomNumber_();
    const std::int64_t clientTime = plat::wallClockSeconds();

    plat::UrlRequest request;
    request.url = address;
    request.method = "POST";
    request.timeoutInterval = kTimeoutSeconds;
    request.setValue("mac-userAgent", "User-Agent");
    // An empty field would take away the Host line altogether.
    if (!host.empty()) request.setValue(host, "host");
    request.setBody(ackRequestBody(*this, randomNumber, clientTime));

    plat::UrlSession session;
    // For an entity outside a shared_ptr, weak_from_this() is empty, so the lock below would fail
    // and the completion would never run.
    session.dataTask(request, [weakSelf = weak_from_this(), randomNumber, completion = std::move(completion)](
                                  const plat::Bytes& data, const std::optional<plat::UrlResponse>& response,
                                  const std::optional<plat::Error>& error) {
        // The strong reference keeps the entity alive until the completion has returned.
        const auto self = weakSelf.lock();
        if (!self) return;
        // Only 503 counts as no answer; a reply with another status, such as 404, goes on to
        // applyAckReply.
        if (error || !response || response->statusCode == kServiceUnavailable) {
            completion(kNoAnswer);
            return;
        }
        completion(applyAckReply(*self, data, randomNumber));
    });
}
