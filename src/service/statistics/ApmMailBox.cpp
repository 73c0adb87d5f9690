/*
 * Filters performance mails by type and stamps the accepted ones with application and user fields
 * before the base mail box files them. The factory turns the switch-list text into either full
 * sending or a list of types. Each user change replaces the user fields, so a mail carries those
 * in force when it was received; mails already queued are not stamped again.
 */
#include "service/statistics/ApmMailBox.h"

#include "foundation/TypeConversion.h"
#include "foundation/identity/ApplicationInfo.h"

#include <algorithm>
#include <string_view>

namespace {

// Before the first user report and while signed out the service gets empty
// texts for the membership fields.
plat::Dictionary signedOutUserMsg(std::int64_t userID) { return {{"uid", userID}, {"vip_type", ""}, {"m_type", ""}}; }

// Splits at each bar: "11|13" gives 11 and 13. The loop also runs with start equal to the size, so
// "5|" yields a second, empty piece that is converted like the others.
std::vector<std::int64_t> typesOf(std::string_view list) {
    std::vector<std::int64_t> types;
    if (list.empty()) return types;
    for (std::size_t start = 0; start <= list.size();) {
        // Without a further bar find returns npos, which min cuts to the end of the text; start
        // then passes the size and the loop ends.
        const std::size_t end = std::min(list.find('|', start), list.size());
        types.push_back(asInteger(plat::Value(std::string(list.substr(start, end - start)))));
        start = end + 1;
    }
    return types;
}

}  // namespace

ApmMailBox ApmMailBox::initWithStatisticsProtocolInfo(const StatisticsProtocolInfo& info, std::int64_t version,
                                                      const std::optional<std::string>& apmTypeList,
                                                      std::vector<std::string> plimoIDs, const UserManager& users,
                                                      const ShareMemoryData& packages) {
    plat::Dictionary additionalMsg{{"sys", ApplicationInfo::systemName()},
                                   {"ver", version},
                                   {"os", info.appID},
                                   {"mid", ApplicationInfo::machineID()},
                                   {"channelid", info.channelID}};
    const bool fullSend = !apmTypeList || apmTypeList->empty();
    return ApmMailBox(std::move(additionalMsg), signedOutUserMsg(users.userID()), fullSend,
                      fullSend ? std::vector<std::int64_t>{} : typesOf(*apmTypeList), std::move(plimoIDs), packages);
}

ApmMailBox::ApmMailBox(plat::Dictionary additionalMsg, plat::Dictionary userMsg, bool fullSend,
                       std::vector<std::int64_t> apmTypeList, std::vector<std::string> plimoIDs,
                       const ShareMemoryData& packages)
    : userMsg_(std::move(userMsg)),
      additionalMsg_(std::move(additionalMsg)),
      fullSend_(fullSend),
      apmTypeList_(std::move(apmTypeList)),
      plimoIDs_(std::move(plimoIDs)),
      packages_(&packages) {}

void ApmMailBox::receive(std::shared_ptr<Mail> mail) {
    checkThread();
    if (!mail || !mail->isApmMail()) return;
    if (!fullSend_ && std::ranges::find(apmTypeList_, mail->mailType()) == apmTypeList_.end()) return;
    // The web package version is asked for again with each accepted mail until there is one; from
    // then on that first version is kept.
    if (!additionalMsg_.contains("webver")) {
        if (const std::optional<std::int64_t> webVersion = packages_->version())
            additionalMsg_.set("webver", *webVersion);
    }
    // Both stamps must come before the base call, which counts the mail's length. Stamped
    // afterwards, a mail would later have more bytes subtracted than were counted for it.
    mail->append(additionalMsg_);
    mail->append(userMsg_);
    MailBox::receive(std::move(mail));
}

void ApmMailBox::onUserChange(std::int64_t userID, bool isVip, std::int64_t vipType, std::int64_t mType, double,
                              double) {
    checkThread();
    if (userID == 0) {
        userMsg_ = signedOutUserMsg(0);
        return;
    }
    // Full sending is never switched off again here: once a listed user has signed in, it stays on
    // after signing out or a change to another user.
    if (!fullSend_) fullSend_ = std::ranges::find(plimoIDs_, std::to_string(userID)) != plimoIDs_.end();
    // A signed-in user without membership gets the number 0 as vip_type, whereas the signed-out
    // fields hold an empty text.
    userMsg_ = {{"uid", userID}, {"vip_type", isVip ? vipType : 0}, {"m_type", mType}};
}
