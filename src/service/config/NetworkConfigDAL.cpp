/*
 * Downloads one configuration page and blocks until it has an answer. downLoadConfigWithCursorId
 * signs the query built from requestParameters, looks up the service's address and hands the
 * request to ZQHttpRequester; the completion runs handleAnswer and passes the outcome through a
 * FirstAnswer to the waiting caller. That object is where the two threads meet, under its mutex.
 * count_ has no lock, which is why an instance takes one download at a time.
 */
#include "service/config/NetworkConfigDAL.h"

#include "foundation/LogHelper.h"
#include "foundation/crypto/AesCipher.h"
#include "foundation/dispatch/NeeThread.h"
#include "foundation/guarded/GuardedDictionary.h"
#include "foundation/identity/BuiltInKeys.h"
#include "service/config/NetworkConfig.h"
#include "service/http/ZQHttpRequester.h"
#include "service/signature/ZQNetworkTools.h"

#include <condition_variable>
#include <mutex>

namespace {

constexpr const char* kNetworkConfigDALLogModule = "NetworkConfigDAL";

// The first answer of an exchange: later ways' answers find it taken and
// are dropped, so the woken caller reads a value nobody writes any more.
class FirstAnswer {
public:
    void offer(NetworkConfigDAL::Answer answer) {
        {
            std::lock_guard lock(mutex_);
            if (answer_) return;
            answer_ = std::move(answer);
        }
        answered_.notify_all();
    }
    // No deadline: every request carries its own time-out.
    NetworkConfigDAL::Answer wait() {
        std::unique_lock lock(mutex_);
        // The condition also covers an answer offered before the wait began, and spurious
        // wake-ups.
        answered_.wait(lock, [this] { return answer_.has_value(); });
        return *answer_;
    }

private:
    std::mutex mutex_;
    std::condition_variable answered_;
    std::optional<NetworkConfigDAL::Answer> answer_;
};

}  // namespace

NetworkConfigDAL::NetworkConfigDAL(std::shared_ptr<ZQRequesterStrategyManager> manager)
    : manager_(std::move(manager)) {}

ConfigPageRequestFactory NetworkConfigDAL::factory() {
    // Each call makes a fresh instance, whose count_ starts at 0 and whose first request therefore
    // sends "times" as 1.
    return [] { return std::make_unique<NetworkConfigDAL>(); };
}

plat::Dictionary NetworkConfigDAL::requestParameters(std::int64_t cursorId) const {
    std::string userId, userToken;
    // Both values are read in one step on the main thread, so the id and the token belong
    // together. The locals are captured by reference, so the call must finish before it returns.
    NeeThread::hdSyncSafeForeground([&] {
        userId = ZQNetworkTools::userId();
        userToken = ZQNetworkTools::userToken();
    });
    const std::string user = "zquid=" + userId + "&token=" + userToken + "&appid=" + ZQNetworkTools::appId();

    plat::Dictionary parameters;
    setObjectZQSafe(parameters, ZQNetworkTools::imei(), "imei");
    setObjectZQSafe(parameters, ZQNetworkTools::uuid(), "uuid");
    setObjectZQSafe(parameters, ZQNetworkTools::appChannel(), "channel");
    setObjectZQSafe(parameters, ZQNetworkTools::appGitVersion(), "gitversion");
    setObjectZQSafe(parameters, ZQNetworkTools::macModel(), "model");
    setObjectZQSafe(parameters, ZQNetworkTools::systemVersion(), "os_ver");
    setObjectZQSafe(parameters, false, "gt");
    // If enciphering fails, an empty value goes in instead, not the plain text built above.
    const auto enciphered = AES256WithEncryptStr(user, BuiltInKeys::configUserKey(), BuiltInKeys::configUserIV());
    setObjectZQSafe(parameters, enciphered ? plat::Value(*enciphered) : plat::Value(), "user");
    setObjectZQSafe(parameters, cursorId, "cursor_id");
    setObjectZQSafe(parameters, count_, "times");
    setObjectZQSafe(parameters, 1, "encrypt");
    return parameters;
}

plat::Value NetworkConfigDAL::downLoadConfigWithCursorId(std::int64_t cursorId, std::optional<BaseError>& error) {
    // Raised before the parameters are built, so the first page sends 1; a call that then finds no
    // address has been counted too.
    ++count_;
    const std::string query =
        ZQNetworkTools::signFillUrlCustomParameterDictionary(requestParameters(cursorId), std::nullopt, false, nullptr);
    const std::optional<std::string> address = NetworkConfig::shared().urlByKey(kConfigIndexKey);
    if (!address) {
        error = BaseError::errorWithDomainErrorCode(kZQErrorDomainTypeClient, -1,
                                                    std::string("no address for ") + kConfigIndexKey);
        return {};
    }

    plat::UrlRequest request;
    request.url = *address + query;
    request.method = "GET";
    request.timeoutInterval = kTimeoutSeconds;

    // Shared with the completion, because a rejected answer wakes this caller while the requester
    // goes on to the next way, whose completion may call offer after this method has returned.
    const auto exchange = std::make_shared<FirstAnswer>();
    ZQHttpRequester(manager_).request(request,
                                      [exchange](const plat::Bytes& body, const std::optional<plat::UrlResponse>&,
                                                 const std::optional<plat::Error>& transportError, bool) {
                                          Answer answer = handleAnswer(body, transportError);
                                          const bool accepted = answer.accepted;
                                          exchange->offer(std::move(answer));
                                          return accepted;
                                      });
    // If no way can be started, the requester still calls the handler once with an error, so this
    // wait ends.
    Answer answer = exchange->wait();
    if (answer.error) {
        // The address carries the enciphered user and the token: only the error is told.
        PLIMO_LOG_ERROR(kNetworkConfigDALLogModule, "configuration page failed: %s %lld",
                        answer.error->domain().c_str(), static_cast<long long>(answer.error->code()));
        error = std::move(answer.error);
    }
    return std::move(answer.result);
}
