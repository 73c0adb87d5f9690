/*
 * Moves mails from their boxes to the service and keeps two timers going for it. A mail enters
 * through mark, waits in one of two boxes, leaves in a batch from _innerTakeOff, and is settled in
 * onUploadResult, which may ask for a new key. The key has its own loop: _innerRefreshKey asks,
 * and onKeyResult arms the one-shot timer for the next request. Both loops meet in canSend_ and
 * refreshTime_, from which updateSendTick decides whether the repeating send timer should exist.
 * Set-up must come before any sending, since it makes the protocol and the boxes.
 */
#include "service/statistics/StatisticsManager.h"

#include "foundation/LogHelper.h"
#include "foundation/crypto/Md5.h"
#include "foundation/dispatch/BlockTimer.h"
#include "foundation/identity/ApplicationInfo.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/runloop/Clock.h"
#include "platform/runloop/RunLoop.h"
#include "service/config/NetworkConfig.h"
#include "service/statistics/StatisticsUploadResult.h"

#include <algorithm>

namespace {

constexpr const char* kStatisticsManagerLogModule = "StatisticsManager";

std::int64_t nowInSeconds() { return plat::wallClockSeconds(); }

// An unknown key gives an empty address, which set-up tests for before it starts the key exchange.
std::string addressOf(std::string_view key) { return NetworkConfig::shared().urlByKey(key).value_or(""); }

}  // namespace

StatisticsManager& StatisticsManager::shared() {
    // Never destroyed: timers and transport answers may still reach it
    // while the process ends.
    static auto* const shared = new std::shared_ptr<StatisticsManager>(create());
    return **shared;
}

// Set-up calls shared_from_this and the callbacks use weak_from_this, so a manager must be owned
// by a shared_ptr from the start. The private constructor rules out make_shared.
std::shared_ptr<StatisticsManager> StatisticsManager::create() {
    return std::shared_ptr<StatisticsManager>(new StatisticsManager());
}

// The timer callbacks hold only weak references, so they don't keep the manager alive; its end has
// to stop the timers itself.
StatisticsManager::~StatisticsManager() {
    if (sendTimer_) sendTimer_->invalidate();
    if (refreshTimer_) refreshTimer_->invalidate();
}

void StatisticsManager::initWithChannelID(std::int64_t channelID, const std::string& guid, const std::string& publicKey,
                                          std::int64_t appID, const std::string& appKey, const std::string& mid,
                                          const std::optional<std::string>& apmIdList) {
    initWithChannelID(channelID, guid, publicKey, appID, appKey, mid, apmIdList,
                      {UserManager::shared(), AppNotifyCenter::shared(), ZQRequesterStrategyManager::shared()});
}

void StatisticsManager::initWithChannelID(std::int64_t channelID, const std::string& guid, const std::string& publicKey,
                                          std::int64_t appID, const std::string& appKey, const std::string& mid,
                                          const std::optional<std::string>& apmIdList, const Neighbours& neighbours) {
    refreshKeyInterval_ = kRefreshKeyInterval;
    mailBox_ = std::make_unique<MailBox>();

    StatisticsProtocolInfo info;
    info.appID = appID;
    info.appKey = appKey;
    info.channelID = channelID;
    info.guid = guid;
    info.publicKey = publicKey;
    info.keyGenURL = addressOf("NetworkOptionCollectGenKey");
    info.postDataURL = addressOf("NetworkOptionCollect");
    info.postApmURL = addressOf("NetworkOptionAPM");
    info.mid = mid;
    // The uuid feeds the RSA secret, the upload key and the IV, so it must be set before the
    // protocol takes its own copy of info.
    info.uuid = md5(guid + mid);
    protocol_ = StatisticsProtocol::initWithChannelID(channelID, info, neighbours.requester);

    neighbours.users.addUserChangeObserver(shared_from_this());
    neighbours.hub.addNotifyWithDelegate(shared_from_this());

    apmMailBox_ = std::make_unique<ApmMailBox>(ApmMailBox::initWithStatisticsProtocolInfo(
        info, ApplicationInfo::appVersion(), apmIdList, {}, neighbours.users));

    if (info.keyGenURL.empty()) {
        PLIMO_LOG_INFO(kStatisticsManagerLogModule, "no key-exchange address: statistics stay unsent");
    } else {
        _innerRefreshKey();
    }
}

void StatisticsManager::mark(std::shared_ptr<Mail> mail) {
    if (!plat::RunLoop::isMainThread()) {
        // The weak reference lets the manager go while a mail is still queued; that mail is then
        // dropped.
        plat::DispatchQueue::main()->async([weak = weak_from_this(), mail = std::move(mail)]() mutable {
            if (const auto self = weak.lock()) self->mark(std::move(mail));
        });
        return;
    }
    if (!mail) return;
    if (!mailBox_) {
        PLIMO_LOG_INFO(kStatisticsManagerLogModule, "mail of type %lld before set-up dropped",
                       static_cast<long long>(mail->mailType()));
        return;
    }
    // The stamp is taken when the mail is filed on the main thread, not when it is sent, so a
    // later change of user doesn't alter mails already waiting.
    mail->setUserInfo(static_cast<std::uint64_t>(userID_), static_cast<std::uint64_t>(vipType_));
    if (mail->isApmMail()) {
        apmMailBox_->receive(std::move(mail));
    } else {
        mailBox_->receive(std::move(mail));
    }
    updateSendTick();
}

void StatisticsManager::_innerRefreshKey() {
    protocol_->requestKey(
        [weak = weak_from_this()](bool dataReceived, std::int64_t result, const std::optional<plat::Error>&) {
            if (const auto self = weak.lock()) self->onKeyResult(dataReceived && result == 0);
        });
}

// Failures after a success wait 10, 20, 40, 80, 160, 320 and then 600 seconds, as 640 is capped.
// An interval equal to kRefreshKeyInterval means that the last exchange succeeded or none has
// ended yet, so that constant must stay outside the retry range. A failure leaves canSend_ and
// refreshTime_ alone: the old key stays in use while it is fresh.
void StatisticsManager::onKeyResult(bool success) {
    if (success) {
        canSend_ = true;
        refreshTime_ = nowInSeconds();
        refreshKeyInterval_ = kRefreshKeyInterval;
        updateSendTick();
    } else if (refreshKeyInterval_ == kRefreshKeyInterval) {
        refreshKeyInterval_ = kRetryRefreshKeyInterval;
    } else {
        // A service that stays away is asked ever less often.
        refreshKeyInterval_ = std::min(refreshKeyInterval_ * 2, kLongestRetryRefreshKeyInterval);
    }
    // An exchange started by refreshKeyAtOnce also ends here; dropping the old timer keeps a
    // single request scheduled.
    if (refreshTimer_) refreshTimer_->invalidate();
    refreshTimer_ =
        zq_scheduledTimerWithTimeInterval(static_cast<double>(refreshKeyInterval_), false, [weak = weak_from_this()] {
            if (const auto self = weak.lock()) self->_innerRefreshKey();
        });
}

// Stops the scheduled request so that it doesn't run beside this one; onKeyResult arms the next.
void StatisticsManager::refreshKeyAtOnce() {
    if (refreshTimer_) refreshTimer_->invalidate();
    // The key counts as fresh while the new exchange runs.
    refreshTime_ = nowInSeconds();
    _innerRefreshKey();
}

void StatisticsManager::_innerTakeOff() {
    if (canSend_ && keyIsFresh()) {
        const MailBox::Batch batch = _innerTakeMailAlternately(kBatchLimit);
        if (!batch.mails.empty()) {
            // A batch comes from one box, so its first mail tells the kind of them all.
            sendStatistics(batch.mails.front()->isApmMail(), batch.timeStamp, batch.mails, batch.retry);
        }
    }
    mailBox_->cleanObsoleteMails();
    apmMailBox_->cleanObsoleteMails();
    // Comes after the clean-up, so that boxes emptied by it stop the timer that is calling this
    // very method.
    updateSendTick();
}

// With a refresh every 7,200 s and a lifetime of 14,340 s, failed renewals have 7,140 s of retries
// before sending stops. Before the first success refreshTime_ is 0, which makes the key stale even
// if the network is reported usable.
bool StatisticsManager::keyIsFresh() const { return refreshTime_ + kKeyLifetime > nowInSeconds(); }

void StatisticsManager::updateSendTick() {
    // Mails out for upload come back through their result, which calls this again.
    const bool waiting = !mailBox_->isEmpty() || !apmMailBox_->isEmpty();
    const bool wanted = waiting && canSend_ && keyIsFresh();
    // An armed timer is left as it is. Restarting it for each new mail would push the 1.5 s wait
    // ahead again and again, and a steady stream of mails would hold up its own sending.
    if (wanted == (sendTimer_ != nullptr)) return;
    if (!wanted) {
        sendTimer_->invalidate();
        sendTimer_.reset();
        return;
    }
    sendTimer_ = zx_scheduledTimerWithTimeInterval(kSendInterval, true, [weak = weak_from_this()] {
        if (const auto self = weak.lock()) self->_innerTakeOff();
    });
}

// The turn passes at every take, even when the box asked first had nothing. A batch is not topped
// up from the second box, because an upload goes to one address: 5 mails in the first box and 40
// in the second give a batch of 5.
MailBox::Batch StatisticsManager::_innerTakeMailAlternately(std::size_t limit) {
    MailBox& first = takeApmFirst_ ? static_cast<MailBox&>(*apmMailBox_) : *mailBox_;
    MailBox& second = takeApmFirst_ ? static_cast<MailBox&>(*mailBox_) : *apmMailBox_;
    takeApmFirst_ = !takeApmFirst_;
    MailBox::Batch batch = first.takeOutWithTimeStamp(limit);
    if (batch.mails.empty()) batch = second.takeOutWithTimeStamp(limit);
    return batch;
}

// A first sending carries the batch's own time alone. A retry carries the present time and the
// batch's time as the earlier one: a batch of 1000 sent again at 1060 goes out with 1060 and 1000.
void StatisticsManager::sendStatistics(bool isApm, std::int64_t timeStamp, const MailBox::Mails& mails, bool retry) {
    const std::int64_t sentAt = retry ? nowInSeconds() : timeStamp;
    const std::int64_t earlier = retry ? timeStamp : 0;
    protocol_->postData(isApm, sentAt, earlier, mails, 0,
                        [weak = weak_from_this(), mails, timeStamp, retry](bool answered, std::int64_t code,
                                                                           const std::optional<plat::Error>&) {
                            if (const auto self = weak.lock())
                                self->onUploadResult(mails, timeStamp, retry, answered, code);
                        });
}

// Gets the original batch time, not the time of sending, so a batch keeps its first time through
// repeated retries. The box is found again from the first mail.
void StatisticsManager::onUploadResult(const MailBox::Mails& mails, std::int64_t timeStamp, bool retry, bool answered,
                                       std::int64_t code) {
    if (mails.empty()) return;
    MailBox& box = mails.front()->isApmMail() ? static_cast<MailBox&>(*apmMailBox_) : *mailBox_;
    if (applyUploadResult(box, mails, timeStamp, retry, answered, code) == UploadFollowUp::RefreshKey) {
        PLIMO_LOG_INFO(kStatisticsManagerLogModule, "upload answered %lld: the key is renewed",
                       static_cast<long long>(code));
        refreshKeyAtOnce();
    }
    updateSendTick();
}

void StatisticsManager::userChange(std::int64_t userID, bool isVip, std::int64_t vipType, const std::string&,
                                   std::int64_t musicPackageType, double musicPackageEndTimeInterval,
                                   double loginTime) {
    userID_ = userID;
    vipType_ = vipType;
    // The user is remembered even before set-up, when there is no box to tell yet; mails filed
    // later are stamped with it.
    if (apmMailBox_) {
        apmMailBox_->onUserChange(userID, isVip, vipType, musicPackageType, musicPackageEndTimeInterval, loginTime);
    }
}

void StatisticsManager::notifyNetWork(const std::string&, const plat::Value& value) {
    if (!value.isDictionary()) return;
    // A status that can't be read falls back to -1 and counts as unusable, like any value but 1
    // and 2.
    const std::int64_t status = value["status"].toInt(-1);
    const bool usable = status == 1 || status == 2;
    if (usable == canSend_) return;
    canSend_ = usable;
    if (mailBox_) updateSendTick();
}
