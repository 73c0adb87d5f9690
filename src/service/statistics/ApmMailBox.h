#pragma once

#include "foundation/user/UserManager.h"
#include "platform/value/Value.h"
#include "service/offline/ShareMemoryData.h"
#include "service/statistics/MailBox.h"
#include "service/statistics/StatisticsProtocolInfo.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

/// Performance mails waiting for upload: a mail box that accepts only the
/// performance types switched on and stamps each mail with the
/// application's and the signed-in user's fields.
///
/// Threads: main thread only, as MailBox.
class ApmMailBox : public MailBox {
public:
    /// `apmTypeList` is the switch-list text, types joined by "|"; absent or
    /// empty switches every type on. `plimoIDs` are user ids (decimal text)
    /// for whom every type is switched on once they sign in.
    static ApmMailBox initWithStatisticsProtocolInfo(const StatisticsProtocolInfo& info, std::int64_t version,
                                                     const std::optional<std::string>& apmTypeList,
                                                     std::vector<std::string> plimoIDs,
                                                     const UserManager& users = UserManager::shared(),
                                                     const ShareMemoryData& packages = ShareMemoryData::shared());

    void receive(std::shared_ptr<Mail> mail) override;
    /// The package end time and the login time are not stamped.
    void onUserChange(std::int64_t userID, bool isVip, std::int64_t vipType, std::int64_t mType,
                      double musicPackageEndTimeInterval, double loginTime);

    const plat::Dictionary& userMsg() const { return userMsg_; }
    const plat::Dictionary& additionalMsg() const { return additionalMsg_; }
    bool fullSend() const { return fullSend_; }
    const std::vector<std::int64_t>& apmTypeList() const { return apmTypeList_; }

private:
    ApmMailBox(plat::Dictionary additionalMsg, plat::Dictionary userMsg, bool fullSend,
               std::vector<std::int64_t> apmTypeList, std::vector<std::string> plimoIDs,
               const ShareMemoryData& packages);

    plat::Dictionary userMsg_;
    plat::Dictionary additionalMsg_;
    bool fullSend_;
    std::vector<std::int64_t> apmTypeList_;
    std::vector<std::string> plimoIDs_;
    const ShareMemoryData* packages_;
};
