/*
 * Follows mails through a MailBox: received into a list for the current second, taken out in
 * batches, then put into a retry list or reported as sent or discarded. Beside the lists runs a
 * byte count per type, which grows on receive and falls when mails are sent, discarded, cleaned or
 * swept, but not when they are merely taken out. That count decides when a type is over its limit,
 * so many tests check it together with the lists. A manual clock fixes the second under which a
 * mail is filed and its age.
 */
#include "service/statistics/MailBox.h"

#include "platform/runloop/Clock.h"
#include "support/ManualClockScope.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace {

// Whole seconds, the unit of the keys in mailsBuffer and of a batch's time stamp.
std::int64_t mailBoxNow() {
    return std::chrono::duration_cast<std::chrono::seconds>(plat::wallClockNow().time_since_epoch()).count();
}

// A JSON mail of exactly `length` bytes: {"p":"xx…"} without a title.
std::shared_ptr<Mail> sizedMail(std::int64_t type, std::int64_t length, std::int64_t statisticsID = 0) {
    // The JSON around the text takes 8 bytes, so a length of 20 means 12 letters. A length below 8
    // would turn into a huge unsigned size.
    auto mail =
        Mail::makeApmJsonMail(type, statisticsID, {{"p", std::string(static_cast<std::size_t>(length - 8), 'x')}});
    EXPECT_EQ(mail->length(), length);
    return mail;
}

std::vector<std::int64_t> idsOf(const MailBox::Mails& mails) {
    std::vector<std::int64_t> ids;
    for (const auto& mail : mails) ids.push_back(mail->statisticsID());
    return ids;
}

std::vector<std::int64_t> idRange(std::int64_t first, std::int64_t count) {
    std::vector<std::int64_t> ids;
    for (std::int64_t id = first; id < first + count; ++id) ids.push_back(id);
    return ids;
}

// Only makes the mails and files none of them; the tests hand them straight to the retry box.
MailBox::Mails mailsWithIds(std::int64_t first, std::int64_t count, std::int64_t type = 1) {
    MailBox::Mails mails;
    for (const std::int64_t id : idRange(first, count)) mails.push_back(sizedMail(type, 20, id));
    return mails;
}

class StatisticsMailBoxTest : public ::testing::Test {
protected:
    void receiveIds(std::int64_t first, std::int64_t count, std::int64_t type = 1) {
        for (const std::int64_t id : idRange(first, count)) box_.receive(sizedMail(type, 20, id));
    }

    // Declared before the box, so the manual clock is in place before the box is made and until
    // after it is destroyed.
    test::ManualClockScope clock_;
    MailBox box_;
};

TEST_F(StatisticsMailBoxTest, OneSecondsMailsLeaveFromTheFrontInBatchesOfTheLimit) {
    receiveIds(0, 40);
    const MailBox::Batch first = box_.takeOutWithTimeStamp(32);
    EXPECT_EQ(idsOf(first.mails), idRange(0, 32));
    EXPECT_EQ(first.timeStamp, mailBoxNow());
    EXPECT_FALSE(first.retry);

    clock_.advance(3);
    const MailBox::Batch second = box_.takeOutWithTimeStamp(32);
    EXPECT_EQ(idsOf(second.mails), idRange(32, 8));
    EXPECT_EQ(second.timeStamp, mailBoxNow()) << "a batch is stamped when it leaves";
    EXPECT_TRUE(box_.isEmpty());

    const MailBox::Batch none = box_.takeOutWithTimeStamp(32);
    EXPECT_TRUE(none.mails.empty());
    EXPECT_FALSE(none.retry);
}

TEST_F(StatisticsMailBoxTest, OneBatchCombinesSecondsOldestFirst) {
    receiveIds(0, 10);
    clock_.advance(1);
    receiveIds(10, 10);
    clock_.advance(1);
    receiveIds(20, 20);
    EXPECT_EQ(box_.bufferMailsSize(), 40u);

    // The three seconds hold 10, 10 and 20 mails. The batch takes the first two whole and 12 of
    // the third, so ids 32 to 39 stay under the current second.
    EXPECT_EQ(idsOf(box_.takeOutWithTimeStamp(32).mails), idRange(0, 32));
    ASSERT_EQ(box_.mailsBuffer().size(), 1u) << "emptied seconds are removed";
    EXPECT_EQ(box_.mailsBuffer().begin()->first, mailBoxNow());
    EXPECT_EQ(idsOf(box_.takeOutWithTimeStamp(32).mails), idRange(32, 8));
}

TEST_F(StatisticsMailBoxTest, ARetryListUnderATimeStampLeavesWholeUntilDeleted) {
    const std::int64_t stamp = mailBoxNow() - 60;
    // Fifty mails exceed the limit of 32 on purpose: a list under a nonzero time stamp is not
    // split, and taking it out does not remove it, so the second round sees the same batch.
    box_.replaceRetryBox(stamp, mailsWithIds(0, 50));
    for (int round = 0; round < 2; ++round) {
        const MailBox::Batch batch = box_.takeOutWithTimeStamp(32);
        EXPECT_EQ(idsOf(batch.mails), idRange(0, 50)) << "round " << round;
        EXPECT_EQ(batch.timeStamp, stamp);
        EXPECT_TRUE(batch.retry);
    }

    receiveIds(100, 1);
    const MailBox::Batch fresh = box_.takeOutWithTimeStamp(32);
    EXPECT_EQ(idsOf(fresh.mails), idRange(100, 1)) << "new mails go before retries";
    EXPECT_FALSE(fresh.retry);

    // Inserting adds to the 50 mails already under the stamp, while replacing below discards all
    // 52 for the single new one.
    box_.insertToRetryBox(stamp, mailsWithIds(50, 2));
    EXPECT_EQ(box_.takeOutWithTimeStamp(32).mails.size(), 52u);
    box_.replaceRetryBox(stamp, mailsWithIds(7, 1));
    EXPECT_EQ(idsOf(box_.takeOutWithTimeStamp(32).mails), idRange(7, 1));

    box_.deleteRetryMail(stamp);
    EXPECT_TRUE(box_.isEmpty());
    EXPECT_TRUE(box_.takeOutWithTimeStamp(32).mails.empty());
}

TEST_F(StatisticsMailBoxTest, RetryTimeStampZeroLeavesInBatchesAndKeepsItsEmptyList) {
    // Time stamp 0 is the exception among the retry lists: its mails do leave the box, and at most
    // 32 at a time.
    box_.insertToRetryBox(0, mailsWithIds(0, 40));
    const MailBox::Batch first = box_.takeOutWithTimeStamp(32);
    EXPECT_EQ(idsOf(first.mails), idRange(0, 32));
    EXPECT_EQ(first.timeStamp, 0);
    EXPECT_TRUE(first.retry);
    EXPECT_EQ(idsOf(box_.takeOutWithTimeStamp(32).mails), idRange(32, 8));

    EXPECT_FALSE(box_.isEmpty()) << "time stamp 0 stays while empty";
    // A batch marked as a retry can thus be empty, so the mark alone does not mean there is
    // something to send.
    const MailBox::Batch empty = box_.takeOutWithTimeStamp(32);
    EXPECT_TRUE(empty.mails.empty());
    EXPECT_TRUE(empty.retry);

    box_.cleanObsoleteMails();
    EXPECT_TRUE(box_.isEmpty()) << "time stamp 0 is always obsolete";
}

TEST_F(StatisticsMailBoxTest, AnOverfullTypeLosesEveryQueuedMailButNotThoseOutForUpload) {
    box_.receive(sizedMail(12, 500, 900));
    // 25 mails of 8,192 bytes make 204,800, exactly the limit for type 11.
    for (std::int64_t id = 0; id < 25; ++id) box_.receive(sizedMail(11, 8'192, id));
    ASSERT_EQ(box_.mailCounter(11), 204'800u);

    const MailBox::Batch outForUpload = box_.takeOutWithTimeStamp(5);  // the type 12 mail and ids 0-3
    const MailBox::Batch unanswered = box_.takeOutWithTimeStamp(5);    // ids 4-8
    box_.replaceRetryBox(unanswered.timeStamp, unanswered.mails);

    // The limit is checked against the count before the new mail is added: 204,800 is not over it,
    // so this one is filed. The 22 mails are 16 still queued, 5 in the retry list and this one.
    box_.receive(sizedMail(11, 100, 100));
    EXPECT_EQ(box_.bufferMailsSize(), 22u) << "a count of exactly the limit files the next mail";
    EXPECT_EQ(box_.mailCounter(11), 204'900u);

    // Now the count of 204,900 is over the limit. Only the four type 11 mails of the first batch,
    // 32,768 bytes, stay counted, since they are no longer in the box.
    box_.receive(sizedMail(11, 100, 101));
    EXPECT_EQ(box_.bufferMailsSize(), 0u) << "queued and retry mails of the type go, the new one too";
    EXPECT_TRUE(box_.isEmpty());
    EXPECT_EQ(box_.mailCounter(11), 4u * 8'192u) << "what is out for upload stays counted";
    EXPECT_EQ(box_.mailCounter(12), 500u);

    box_.onSendSuccessfully(outForUpload.mails);
    EXPECT_EQ(box_.mailCounter(11), 0u);
    EXPECT_EQ(box_.mailCounter(12), 0u);
}

TEST_F(StatisticsMailBoxTest, TypeLimits) {
    struct Case {
        std::int64_t type;
        int mails;  // of 8,192 bytes each
        std::size_t kept;
    };
    // For type 11 the 26th mail meets a count of 204,800 and is filed; the 27th meets 212,992 and
    // empties the type. For type -1 the 63rd meets 507,904 and the 64th 516,096, so its limit lies
    // between them.
    const Case cases[] = {
        {11, 26, 26}, {11, 27, 0}, {13, 27, 0},  {14, 27, 0}, {30001, 27, 0},
        {-1, 63, 63}, {-1, 64, 0}, {12, 80, 80}, {0, 80, 80}, {30002, 80, 80},
    };
    for (const Case& c : cases) {
        // A new box for each case, because counts left from an earlier case of the same type would
        // bring the limit forward.
        MailBox box;
        for (int i = 0; i < c.mails; ++i) box.receive(sizedMail(c.type, 8'192));
        EXPECT_EQ(box.bufferMailsSize(), c.kept) << "type " << c.type << ", " << c.mails << " mails";
    }
}

TEST_F(StatisticsMailBoxTest, CountersNeverGoBelowZeroAndAreNeverMadeBySubtracting) {
    const auto mail = sizedMail(11, 100);
    box_.receive(mail);
    // The same mail three times takes 300 bytes from a count of 100, and the count stops at 0.
    box_.onDiscardMails({mail, mail, mail});
    EXPECT_EQ(box_.mailCounter(11), 0u);

    // No mail of type 77 was ever received, so its count must stay absent, which is not the same
    // as 0.
    box_.onSendSuccessfully({sizedMail(77, 100)});
    box_.onDiscardMails({sizedMail(77, 100)});
    box_.cleanBuffer({});
    EXPECT_EQ(box_.mailCounter(77), std::nullopt);
}

TEST_F(StatisticsMailBoxTest, CleaningByStatisticsIdKeepsOnlyListedMails) {
    box_.receive(sizedMail(11, 1'000, 6));
    box_.receive(sizedMail(13, 1'000, 5));
    box_.receive(sizedMail(13, 1'000, 6));
    const MailBox::Batch unanswered = box_.takeOutWithTimeStamp(32);
    // List 40 gets only an id 6 mail and will be emptied; list 50 gets ids 5 and 6 and will keep
    // one.
    box_.replaceRetryBox(40, {unanswered.mails[0]});
    box_.replaceRetryBox(50, {unanswered.mails[1], unanswered.mails[2]});
    box_.insertToRetryBox(0, {});
    clock_.advance(1);
    box_.receive(sizedMail(11, 100, 5));
    box_.receive(sizedMail(11, 200, 6));
    clock_.advance(1);
    box_.receive(sizedMail(13, 300, 6));

    // The argument names the ids to keep. Type 11 falls from 1,300 bytes to 100 and type 13 from
    // 2,300 to 1,000, as retry mails are subtracted like queued ones.
    box_.cleanBuffer({5});

    ASSERT_EQ(box_.mailsBuffer().size(), 1u) << "the second second held only id 6";
    const MailBox::MailList& kept = box_.mailsBuffer().begin()->second;
    EXPECT_EQ(idsOf({kept.begin(), kept.end()}), std::vector<std::int64_t>{5});
    EXPECT_FALSE(box_.retryBuffer().contains(40));
    ASSERT_TRUE(box_.retryBuffer().contains(50));
    EXPECT_EQ(idsOf({box_.retryBuffer().at(50).begin(), box_.retryBuffer().at(50).end()}),
              std::vector<std::int64_t>{5});
    EXPECT_TRUE(box_.retryBuffer().contains(0)) << "only lists it emptied go";
    EXPECT_EQ(box_.mailCounter(11), 100u);
    EXPECT_EQ(box_.mailCounter(13), 1'000u);
}

TEST_F(StatisticsMailBoxTest, TheSweepRemovesTimeStampsOlderThanTheAgeLimitWithTheirBytes) {
    box_.receive(sizedMail(11, 100));
    clock_.advance(10);
    box_.receive(sizedMail(11, 200));
    // Together with the 10 seconds above, this makes the first mail exactly as old as the limit
    // and the second 10 seconds younger.
    clock_.advance(static_cast<double>(MailBox::kObsoleteSeconds) - 10);
    box_.cleanObsoleteMails();
    EXPECT_EQ(box_.bufferMailsSize(), 2u) << "exactly the age limit is not obsolete yet";

    clock_.advance(1);
    box_.cleanObsoleteMails();
    EXPECT_EQ(box_.bufferMailsSize(), 1u);
    EXPECT_EQ(box_.mailCounter(11), 200u);
}

// Batches put back under time stamp 0 (answers 1201, 1203) and swept before
// they left must not keep their type over its limit for good.
TEST_F(StatisticsMailBoxTest, MailsSweptFromTimeStampZeroNoLongerCountAgainstTheLimit) {
    std::uint64_t swept = 0;
    // Each round adds 81,920 bytes, so four rounds pass 300,000. If the sweep left the bytes
    // counted, type 11 would be over its limit of 204,800 after three rounds.
    while (swept < 300'000) {
        for (int i = 0; i < 10; ++i) box_.receive(sizedMail(11, 8'192));
        // The limit of 32 covers all ten mails, so nothing stays queued and the whole round goes
        // through time stamp 0.
        const MailBox::Batch batch = box_.takeOutWithTimeStamp(32);
        box_.insertToRetryBox(0, batch.mails);
        box_.cleanObsoleteMails();
        swept += 10 * 8'192;
        clock_.advance(1.5);
    }
    EXPECT_EQ(box_.mailCounter(11), 0u);
    for (int i = 0; i < 3; ++i) box_.receive(sizedMail(11, 8'192));
    EXPECT_EQ(box_.bufferMailsSize(), 3u) << "new type 11 mails are filed again";
}

}  // namespace
