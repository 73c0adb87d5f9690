/*
 * Checks what the performance mail box does with a mail given to receive(): it drops or files it
 * by kind and type list, stamps application and user fields into the content and counts its
 * length. makeBox() builds boxes from the fixture's user manager, package data and protocol info,
 * and filedContent() reads the one filed mail back. User state reaches a box in two ways: from a
 * sign-in before the box is made, and from onUserChange() called on the box.
 */
#include "service/statistics/ApmMailBox.h"

#include "foundation/identity/ApplicationInfo.h"
#include "platform/value/Json.h"
#include "support/ManualClockScope.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

std::shared_ptr<Mail> performanceMail(std::int64_t type, const plat::Dictionary& values = {{"cost", 12}}) {
    auto mail = Mail::makeApmJsonMail(type, 0, values);
    mail->setIsApmMail(true);
    return mail;
}

// The content of the one mail filed, parsed as the service would.
plat::Value filedContent(const MailBox& box) {
    EXPECT_EQ(box.bufferMailsSize(), 1u);
    // The size check above does not end the function, so an empty buffer must be caught before
    // begin() is dereferenced. Content that does not parse becomes an empty value, which leaves
    // the caller's comparisons to fail.
    if (box.mailsBuffer().empty()) return {};
    return plat::json::parse(box.mailsBuffer().begin()->second.back()->content()).value_or(plat::Value());
}

class ApmMailBoxTest : public ::testing::Test {
protected:
    ApmMailBoxTest() {
        info_.appID = 1155;
        info_.channelID = 1009;
    }

    // The list holds type numbers separated by "|"; both nullopt and an empty text let other types
    // through as well. What a test sets on users_ or packages_ before this call is what the box
    // starts from.
    ApmMailBox makeBox(const std::optional<std::string>& list, std::vector<std::string> plimoIDs = {}) {
        return ApmMailBox::initWithStatisticsProtocolInfo(info_, 20'512, list, std::move(plimoIDs), users_, packages_);
    }
    void signIn(std::int64_t userID) { users_.userChange(userID, true, 2, "", "", "", 1, 0, 0); }

    test::ManualClockScope clock_;
    // Declared before users_, whose path lies inside this folder, so it is also destroyed after
    // it.
    test::TempDir folder_;
    UserManager users_{folder_ / "User"};
    ShareMemoryData packages_;
    StatisticsProtocolInfo info_;
};

TEST_F(ApmMailBoxTest, TheSwitchListFiltersOnTheMailType) {
    struct Case {
        std::optional<std::string> list;
        std::int64_t type;
        plat::Dictionary body;
        bool filed;
    };
    // Types are compared as whole numbers, so 1113 does not match "11|13". The mail's own type
    // decides: a body that says type 11 does not get a mail of type 12 in.
    const Case cases[] = {
        {std::nullopt, 12, {}, true}, {"", 5500, {}, true},     {"11|13", 11, {}, true},
        {"11|13", 13, {}, true},      {"11|13", 12, {}, false}, {"11|13", 12, {{"type", 11}}, false},
        {"11|13", 1113, {}, false},
    };
    for (const Case& c : cases) {
        ApmMailBox box = makeBox(c.list);
        box.receive(performanceMail(c.type, c.body));
        EXPECT_EQ(box.bufferMailsSize(), c.filed ? 1u : 0u) << c.list.value_or("(none)") << " type " << c.type;
    }
    EXPECT_EQ(makeBox("11|13").apmTypeList(), (std::vector<std::int64_t>{11, 13}));
}

TEST_F(ApmMailBoxTest, AStatisticsMailIsDroppedWithoutATrace) {
    ApmMailBox box = makeBox(std::nullopt);
    const auto mail = Mail::makeJsonMail(12, {{"cost", 12}});
    const std::string before = mail->content();
    box.receive(mail);
    EXPECT_TRUE(box.isEmpty());
    // nullopt rather than 0: a dropped mail does not even create a counter for its type.
    EXPECT_EQ(box.mailCounter(12), std::nullopt);
    EXPECT_EQ(mail->content(), before);
}

TEST_F(ApmMailBoxTest, EveryMailCarriesTheApplicationAndUserFields) {
    signIn(777);
    ApmMailBox box = makeBox(std::nullopt);
    // Kept in a variable because receive() stamps this very mail, and its length afterwards is
    // compared with the counter.
    const auto mail = performanceMail(11);
    box.receive(mail);
    const plat::Value content = filedContent(box);
    EXPECT_EQ(content["cost"].toInt(), 12);
    EXPECT_EQ(content["sys"].toString(), ApplicationInfo::systemName());
    EXPECT_EQ(content["ver"].toInt(), 20'512);
    EXPECT_EQ(content["os"].toInt(), 1155);
    EXPECT_EQ(content["mid"].toString(), ApplicationInfo::machineID());
    EXPECT_EQ(content["channelid"].toInt(), 1009);
    EXPECT_TRUE(content["webver"].isAbsent()) << "no offline package in use yet";
    EXPECT_EQ(content["uid"].toInt(), 777);
    EXPECT_EQ(content["vip_type"], plat::Value("")) << "no user report reached the box yet";
    EXPECT_EQ(content["m_type"], plat::Value(""));
    EXPECT_EQ(box.mailCounter(11), static_cast<std::uint64_t>(mail->length())) << "the stamped length is what counts";

    packages_.updateUsingVersion(4'321);
    // A second box is needed because filedContent() expects exactly one filed mail.
    ApmMailBox later = makeBox(std::nullopt);
    later.receive(performanceMail(11));
    EXPECT_EQ(filedContent(later)["webver"].toInt(), 4'321);
}

TEST_F(ApmMailBoxTest, UserChangesStampTheMembershipAndMaySwitchEveryTypeOn) {
    // Type 11 is the one type let through at first, and user 42 is the one whose arrival turns
    // full sending on.
    ApmMailBox box = makeBox("11", {"42"});
    EXPECT_FALSE(box.fullSend());

    box.onUserChange(7, false, 3, 5, 0, 0);
    EXPECT_FALSE(box.fullSend()) << "7 is not listed";
    EXPECT_EQ(box.userMsg(), (plat::Dictionary{{"uid", 7}, {"vip_type", 0}, {"m_type", 5}}))
        << "the VIP type counts only for a VIP";

    box.onUserChange(42, true, 3, 1, 0, 0);
    EXPECT_TRUE(box.fullSend());
    EXPECT_EQ(box.userMsg(), (plat::Dictionary{{"uid", 42}, {"vip_type", 3}, {"m_type", 1}}));

    // User 0 gets empty texts instead of numbers, although the VIP flag and both type values are
    // passed.
    box.onUserChange(0, true, 3, 1, 0, 0);
    EXPECT_EQ(box.userMsg(), (plat::Dictionary{{"uid", 0}, {"vip_type", ""}, {"m_type", ""}}));
    box.onUserChange(7, false, 0, 0, 0, 0);
    EXPECT_TRUE(box.fullSend()) << "once on, it stays on";

    // Type 12 is not in the list "11", so this mail is filed only because full sending is still
    // on. Its uid comes from the latest change, not from user 42.
    box.receive(performanceMail(12));
    EXPECT_EQ(filedContent(box)["uid"].toInt(), 7);
}

}  // namespace
