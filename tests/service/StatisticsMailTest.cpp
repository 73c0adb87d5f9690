/*
 * Checks how a statistics mail builds its text: a JSON content, a tab-separated title that stays
 * empty until the user fields are set, and the two packed together. Expected titles are rebuilt
 * from the mail's own type and time stamp, so the result does not depend on when a test runs.
 * Further tests append to a mail and check that content, dictionary, length and title stay in
 * step, or that a refused change leaves the mail as it was.
 */
#include "service/statistics/Mail.h"

#include "platform/value/Json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace {

struct NativeMailThing : plat::Object {};

// `user` holds the last two fields already joined by a tab, such as "9\t1". The fixed 3 is the
// code type that makeJsonMail gives.
std::string mailExpectedTitle(const Mail& mail, std::int64_t contentLength, std::string_view user) {
    return std::to_string(contentLength) + "\t" + std::to_string(mail.mailType()) + "\t3\t" +
           std::to_string(mail.timeStamp()) + "\t" + std::string(user) + "\r\n";
}

plat::Value mailParsedContent(const Mail& mail) { return plat::json::parse(mail.content()).value_or(plat::Value()); }

}  // namespace

TEST(StatisticsMail, TitleIsEmptyUntilTheUserFieldsAreSet) {
    const auto mail = Mail::makeJsonMail(30033, {{"a", 7}});
    ASSERT_TRUE(mail);
    EXPECT_EQ(mail->pack(), "{\"a\":7}");
    EXPECT_EQ(mail->title(), "");
    EXPECT_EQ(mail->titleLength(), 0);
    // With no title the length is that of the content: {"a":7} is 7 bytes.
    EXPECT_EQ(mail->length(), 7);
    EXPECT_EQ(mail->codeType(), 3);
    EXPECT_EQ(mail->statisticsID(), 0);
    EXPECT_FALSE(mail->isApmMail());
    const auto now =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    EXPECT_LE(std::abs(mail->timeStamp() - now), 2);

    // Zeros count as set: the call itself brings the title into being, not the values.
    mail->setUserInfo(0, 0);
    EXPECT_EQ(mail->pack(), "7\t30033\t3\t" + std::to_string(mail->timeStamp()) + "\t0\t0\r\n{\"a\":7}");
    EXPECT_EQ(mail->length(), static_cast<std::int64_t>(mail->pack().size()));
    EXPECT_EQ(mail->titleLength(), static_cast<std::int64_t>(mail->title().size()));

    // This ID does not fit in 32 bits, so a narrower field on the way would change the title.
    mail->setUserInfo(123456789012, 2);
    EXPECT_EQ(mail->title(), mailExpectedTitle(*mail, 7, "123456789012\t2"));
}

TEST(StatisticsMail, PerformanceMailsKeepTheirIdAndAreMarkedByTheirMaker) {
    const auto mail = Mail::makeApmJsonMail(11, 42, {{"type", 5500}});
    ASSERT_TRUE(mail);
    EXPECT_EQ(mail->statisticsID(), 42);
    EXPECT_FALSE(mail->isApmMail());
    mail->setIsApmMail(true);
    EXPECT_TRUE(mail->isApmMail());
}

TEST(StatisticsMail, ValuesJsonCannotHoldGiveNoMail) {
    const struct {
        const char* what;
        plat::Value value;
    } cases[] = {
        {"bytes", plat::Value(plat::Bytes{1, 2})},
        {"date", plat::Value(plat::Date{})},
        {"native object", plat::Value(plat::ObjectRef(std::make_shared<NativeMailThing>()))},
        {"not a number", plat::Value(std::nan(""))},
        {"infinity", plat::Value(std::numeric_limits<double>::infinity())},
        {"bytes inside an array", plat::Value(plat::Array{1, plat::Value(plat::Bytes{3})})},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(Mail::makeJsonMail(1, {{"k", c.value}})) << c.what;
        // A new mail for each case, so that one refused append cannot hide behind another.
        const auto mail = Mail::makeJsonMail(1, {{"k", 1}});
        mail->append({{"k", c.value}});
        EXPECT_EQ(mail->content(), "{\"k\":1}") << c.what << ": append keeps the mail as it was";
    }
    EXPECT_TRUE(Mail::makeJsonMail(1, {{"null", plat::Value::null()}, {"list", plat::Array{1.5, "x", true}}}));
}

TEST(StatisticsMail, ContentLengthCountsUtf8Bytes) {
    const auto mail = Mail::makeJsonMail(5, {{"k", "退出"}});
    ASSERT_TRUE(mail);
    EXPECT_EQ(mail->content(), "{\"k\":\"退出\"}");
    // {"k":""} takes 8 bytes and the two characters take 3 each, which gives 14.
    EXPECT_EQ(mail->contentLength(), 8 + 6);
    mail->setUserInfo(1, 1);
    EXPECT_TRUE(mail->title().starts_with("14\t"));
}

TEST(StatisticsMail, AppendReplacesKeysAndTheTitleFollowsTheLength) {
    const auto mail = Mail::makeJsonMail(30033, {{"a", 7}, {"b", "x"}});
    mail->setUserInfo(9, 1);
    // The steps build on each other. The content grows from 15 bytes to 27 and 33, then shrinks to
    // 20, so the title has to follow in both directions.
    const struct {
        plat::Dictionary appended;
        plat::Value content;
    } steps[] = {
        {{{"b", "a longer text"}}, plat::Value{{"a", 7}, {"b", "a longer text"}}},
        {{{"c", 1}}, plat::Value{{"a", 7}, {"b", "a longer text"}, {"c", 1}}},
        {{{"b", ""}}, plat::Value{{"a", 7}, {"b", ""}, {"c", 1}}},
    };
    for (const auto& step : steps) {
        mail->append(step.appended);
        // Compared after parsing, so the order of the keys in the text does not matter.
        EXPECT_EQ(mailParsedContent(*mail), step.content);
        EXPECT_EQ(plat::Value(mail->json()), step.content);
        const auto length = static_cast<std::int64_t>(mail->content().size());
        EXPECT_EQ(mail->contentLength(), length);
        EXPECT_EQ(mail->title(), mailExpectedTitle(*mail, length, "9\t1"));
        EXPECT_EQ(mail->pack(), mail->title() + mail->content());
    }
}

TEST(StatisticsMail, AppendLeavesOtherCodeTypesAlone) {
    // Built through the constructor because makeJsonMail gives code type 3, the one that append
    // changes.
    Mail mail(0, "raw", {{"a", 1}}, 7, 1);
    mail.setUserInfo(1, 0);
    const std::string packed = mail.pack();
    mail.append({{"a", 2}, {"b", 3}});
    EXPECT_EQ(mail.pack(), packed);
    EXPECT_EQ(plat::Value(mail.json()), plat::Value({{"a", 1}}));
}
