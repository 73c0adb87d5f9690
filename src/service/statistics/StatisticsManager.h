#pragma once

#include "foundation/hub/AppNotifyCenter.h"
#include "foundation/hub/AppNotifyDelegate.h"
#include "foundation/user/UserChangeObserver.h"
#include "foundation/user/UserManager.h"
#include "platform/runloop/RunLoopTimer.h"
#include "service/http/ZQRequesterStrategyManager.h"
#include "service/statistics/ApmMailBox.h"
#include "service/statistics/Mail.h"
#include "service/statistics/MailBox.h"
#include "service/statistics/StatisticsProtocol.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

/// The one entry point of statistics and performance reporting: files every
/// mail in its box, stamped with the signed-in user, and every 1.5 s sends
/// one batch of at most 32, asking the boxes alternately, while the network
/// is usable and the key is fresh. The send tick runs only while a batch
/// could leave, so a player with nothing to report never wakes for it; the
/// first tick comes 1.5 s after it is armed, gathering what arrives
/// meanwhile into one batch. It keeps the key fresh by repeating the
/// key exchange, backing off while it fails, and files each upload result by
/// the service's code. Without a key-exchange address it exchanges nothing
/// and sends nothing.
///
/// Threads: main thread. `mark` from another thread moves itself to the main
/// queue; the timers are main-loop timers and the transport answers there.
/// No locks.
class StatisticsManager final : public UserChangeObserver,
                                public AppNotifyDelegate,
                                public std::enable_shared_from_this<StatisticsManager> {
public:
    /// Whom the manager registers with and sends through; tests give their own.
    struct Neighbours {
        UserManager& users;
        AppNotifyCenter& hub;
        std::shared_ptr<ZQRequesterStrategyManager> requester;
    };

    static constexpr double kSendInterval = 1.5;
    static constexpr std::size_t kBatchLimit = 32;
    static constexpr std::int64_t kRefreshKeyInterval = 7'200;
    /// After a failed exchange the next waits this long, twice as long after
    /// each further failure, up to `kLongestRetryRefreshKeyInterval`.
    static constexpr std::int64_t kRetryRefreshKeyInterval = 10;
    static constexpr std::int64_t kLongestRetryRefreshKeyInterval = 600;
    static constexpr std::int64_t kKeyLifetime = 14'340;

    /// The shared manager: does nothing until set up.
    static StatisticsManager& shared();
    /// A manager of its own, not set up.
    static std::shared_ptr<StatisticsManager> create();

    ~StatisticsManager() override;
    StatisticsManager(const StatisticsManager&) = delete;
    StatisticsManager& operator=(const StatisticsManager&) = delete;

    /// Sets the manager up, once: the transport and the boxes, the
    /// registrations, the first key exchange and the send tick. Without
    /// neighbours, the shared user state, hub and requester.
    void initWithChannelID(std::int64_t channelID, const std::string& guid, const std::string& publicKey,
                           std::int64_t appID, const std::string& appKey, const std::string& mid,
                           const std::optional<std::string>& apmIdList);
    void initWithChannelID(std::int64_t channelID, const std::string& guid, const std::string& publicKey,
                           std::int64_t appID, const std::string& appKey, const std::string& mid,
                           const std::optional<std::string>& apmIdList, const Neighbours& neighbours);

    /// Files the mail; before set-up it is dropped.
    void mark(std::shared_ptr<Mail> mail);
    void sendStatistics(bool isApm, std::int64_t timeStamp, const MailBox::Mails& mails, bool retry);

    void userChange(std::int64_t userID, bool isVip, std::int64_t vipType, const std::string& token,
                    std::int64_t musicPackageType, double musicPackageEndTimeInterval, double loginTime) override;
    void notifyNetWork(const std::string& key, const plat::Value& value) override;

    bool canSend() const { return canSend_; }
    /// Seconds since 1970; 0 before the first successful exchange.
    std::int64_t refreshTime() const { return refreshTime_; }
    std::int64_t refreshKeyInterval() const { return refreshKeyInterval_; }
    std::int64_t userID() const { return userID_; }
    std::int64_t vipType() const { return vipType_; }
    /// Nothing before set-up.
    const MailBox* mailBox() const { return mailBox_.get(); }
    const ApmMailBox* apmMailBox() const { return apmMailBox_.get(); }
    const std::shared_ptr<StatisticsProtocol>& protocol() const { return protocol_; }
    bool isSendTickArmed() const { return sendTimer_ != nullptr; }

private:
    StatisticsManager() = default;

    void _innerRefreshKey();
    void refreshKeyAtOnce();
    void _innerTakeOff();
    bool keyIsFresh() const;
    /// Arms the send tick when a batch could leave, and stops it otherwise.
    void updateSendTick();
    MailBox::Batch _innerTakeMailAlternately(std::size_t limit);
    void onKeyResult(bool success);
    void onUploadResult(const MailBox::Mails& mails, std::int64_t timeStamp, bool retry, bool answered,
                        std::int64_t code);

    std::shared_ptr<plat::RunLoopTimer> sendTimer_;
    std::shared_ptr<plat::RunLoopTimer> refreshTimer_;
    std::shared_ptr<StatisticsProtocol> protocol_;
    bool canSend_ = false;
    std::int64_t refreshTime_ = 0;
    std::int64_t refreshKeyInterval_ = kRefreshKeyInterval;
    std::unique_ptr<MailBox> mailBox_;
    std::unique_ptr<ApmMailBox> apmMailBox_;
    std::int64_t userID_ = 0;
    std::int64_t vipType_ = 0;
    // The box asked first at the next take: the statistics box at start.
    bool takeApmFirst_ = false;
};
