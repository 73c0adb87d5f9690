#include "service/statistics/StatisticsUploadResult.h"

#include "support/ManualClockScope.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// A box holding one waiting batch of two 30-byte mails of type 7 under
// `timeStamp` in its retry box (or, for a new batch, out for upload), and
// one new mail of the same type that no result may touch.
struct UploadResultBox {
    explicit UploadResultBox(std::int64_t timeStamp, bool retry) {
        for (int i = 0; i < 2; ++i) {
            batch.push_back(Mail::makeApmJsonMail(7, i, {{"p", std::string(22, 'x')}}));
            box.receive(std::const_pointer_cast<Mail>(batch.back()));
        }
        box.takeOutWithTimeStamp(32);
        if (retry) box.insertToRetryBox(timeStamp, batch);
        box.receive(Mail::makeApmJsonMail(7, 9, {{"p", std::string(22, 'x')}}));
    }
    std::size_t retryMails(std::int64_t timeStamp) const {
        const auto it = box.retryBuffer().find(timeStamp);
        return it == box.retryBuffer().end() ? 0 : it->second.size();
    }

    MailBox box;
    MailBox::Mails batch;
};

}  // namespace

TEST(StatisticsUploadResult, EveryCodeFilesANewOrARetryBatch) {
    test::ManualClockScope clock;
    constexpr std::int64_t kT = 1700000000;
    constexpr bool kNo = false;
    // What is left in the retry box under 0 and under T, the bytes still
    // counted (90: the batch and the new mail, 30: the new mail alone) and
    // whether the key is renewed at once.
    const struct {
        const char* what;
        bool retry;
        std::int64_t timeStamp;
        bool answered;
        std::int64_t code;
        std::size_t underZero;
        std::size_t underT;
        std::uint64_t counted;
        bool refresh;
    } cases[] = {
        {"new, not answered", kNo, kT, false, 0, 0, 2, 90, false},
        {"new, 0", kNo, kT, true, 0, 0, 0, 30, false},
        {"new, 1201", kNo, kT, true, 1201, 2, 0, 90, true},
        {"new, 1202", kNo, kT, true, 1202, 0, 2, 90, true},
        {"new, 1203", kNo, kT, true, 1203, 2, 0, 90, false},
        {"new, 1299", kNo, kT, true, 1299, 0, 0, 90, false},
        {"new, 1301", kNo, kT, true, 1301, 0, 0, 30, false},
        {"new, 1307", kNo, kT, true, 1307, 0, 0, 30, false},
        {"new, 1310", kNo, kT, true, 1310, 0, 0, 30, false},
        {"new, 1311", kNo, kT, true, 1311, 0, 0, 30, false},
        {"new, 1308 is any other code", kNo, kT, true, 1308, 0, 0, 90, false},
        {"new, 500", kNo, kT, true, 500, 0, 0, 90, false},
        {"retry of T, not answered", true, kT, false, 0, 0, 2, 90, false},
        {"retry of T, 0", true, kT, true, 0, 0, 0, 30, false},
        {"retry of T, 1201", true, kT, true, 1201, 0, 2, 90, true},
        {"retry of T, 1202", true, kT, true, 1202, 0, 2, 90, true},
        {"retry of T, 1203", true, kT, true, 1203, 0, 0, 30, false},
        {"retry of T, 1299", true, kT, true, 1299, 0, 2, 90, false},
        {"retry of T, 1305", true, kT, true, 1305, 0, 0, 30, false},
        {"retry of T, 500", true, kT, true, 500, 0, 0, 30, false},
        {"retry of 0, 0", true, 0, true, 0, 0, 0, 30, false},
        {"retry of 0, 1305", true, 0, true, 1305, 0, 0, 30, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        UploadResultBox fixture(c.timeStamp, c.retry);
        const UploadFollowUp followUp =
            applyUploadResult(fixture.box, fixture.batch, c.timeStamp, c.retry, c.answered, c.code);
        EXPECT_EQ(followUp == UploadFollowUp::RefreshKey, c.refresh);
        EXPECT_EQ(fixture.retryMails(0), c.underZero);
        EXPECT_EQ(fixture.retryMails(kT), c.underT);
        EXPECT_EQ(fixture.box.mailCounter(7), c.counted);
        EXPECT_EQ(fixture.box.mailsBuffer().size(), 1u) << "the new mail stays";
    }
}

TEST(StatisticsUploadResult, ARetryOfTimeStampZeroThatIsLostReleasesItsBytes) {
    test::ManualClockScope clock;
    // Its mails were taken out of the retry box: whatever the result, they
    // are not waiting anywhere any more, so nothing may stay counted.
    for (const auto& [answered, code] : {std::pair{false, 0}, {true, 1201}, {true, 1202}, {true, 1299}}) {
        SCOPED_TRACE(code);
        UploadResultBox fixture(0, true);
        const MailBox::Batch taken = [&] {
            fixture.box.takeOutWithTimeStamp(32);  // the new mail leaves first
            return fixture.box.takeOutWithTimeStamp(32);
        }();
        ASSERT_TRUE(taken.retry);
        ASSERT_EQ(taken.mails.size(), 2u);
        applyUploadResult(fixture.box, taken.mails, 0, true, answered, code);
        EXPECT_EQ(fixture.retryMails(0), 0u);
        EXPECT_EQ(fixture.box.mailCounter(7), 30u) << "only the new mail, still out for upload, is counted";
    }
}
