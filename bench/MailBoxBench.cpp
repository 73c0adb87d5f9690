// The statistics boxes are walked on the main thread at every 1.5 s tick and
// at every mail filed, so each walk must stay far below a frame even with a
// large backlog: 10,000 mails queued over 600 seconds.
#include "service/statistics/MailBox.h"

#include "platform/runloop/Clock.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kQueued = 10'000;
constexpr int kSeconds = 600;

std::vector<std::shared_ptr<Mail>> makeMails(int count, std::int64_t type) {
    std::vector<std::shared_ptr<Mail>> mails;
    mails.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) mails.push_back(Mail::makeApmJsonMail(type, i % 7, {{"p", "0123456789ab"}}));
    return mails;
}

// Files the mails spread evenly over kSeconds of a manual clock.
void fileOverTime(MailBox& box, plat::ManualClock& clock, const std::vector<std::shared_ptr<Mail>>& mails) {
    const std::size_t perSecond = mails.size() / kSeconds + 1;
    for (std::size_t i = 0; i < mails.size(); ++i) {
        if (i % perSecond == 0) clock.advance(plat::fromSeconds(1));
        box.receive(mails[i]);
    }
}

struct ClockScope {
    ClockScope() { plat::Clock::setCurrent(clock); }
    ~ClockScope() { plat::Clock::setCurrent(nullptr); }
    const std::shared_ptr<plat::ManualClock> clock = std::make_shared<plat::ManualClock>();
};

void BM_ReceiveWithBacklog(benchmark::State& state) {
    const ClockScope time;
    MailBox box;
    fileOverTime(box, *time.clock, makeMails(kQueued, 12));
    const auto extra = makeMails(1, 12).front();
    for (auto _ : state) box.receive(extra);
    state.counters["queued"] = static_cast<double>(box.bufferMailsSize());
}
BENCHMARK(BM_ReceiveWithBacklog);

// One take-out of 32 and the 32 filed again, so the backlog stays.
void BM_TakeOutWithBacklog(benchmark::State& state) {
    const ClockScope time;
    MailBox box;
    const auto mails = makeMails(kQueued, 12);
    fileOverTime(box, *time.clock, mails);
    std::size_t next = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(box.takeOutWithTimeStamp(32));
        for (int i = 0; i < 32; ++i) box.receive(mails[next++ % mails.size()]);
    }
    state.counters["queued"] = static_cast<double>(box.bufferMailsSize());
}
BENCHMARK(BM_TakeOutWithBacklog);

// The mail that pushes type 11 past its limit discards 10,000 queued mails.
void BM_TrimTenThousand(benchmark::State& state) {
    const ClockScope time;
    const auto small = makeMails(kQueued, 11);  // 20 bytes each: under the limit together
    const auto large = makeMails(2, 11);
    large[0]->append({{"p", std::string(8'192, 'x')}});
    for (auto _ : state) {
        state.PauseTiming();
        MailBox box;
        fileOverTime(box, *time.clock, small);
        box.receive(large[0]);
        state.ResumeTiming();
        box.receive(large[1]);
        if (!box.isEmpty()) state.SkipWithError("the type was not trimmed");
    }
}
BENCHMARK(BM_TrimTenThousand)->Unit(benchmark::kMicrosecond);

// The sweep of every tick: nothing obsolete, and everything obsolete.
void BM_SweepNothingObsolete(benchmark::State& state) {
    const ClockScope time;
    MailBox box;
    fileOverTime(box, *time.clock, makeMails(kQueued, 12));
    for (auto _ : state) box.cleanObsoleteMails();
    if (box.bufferMailsSize() != kQueued) state.SkipWithError("a fresh mail was swept");
}
BENCHMARK(BM_SweepNothingObsolete);

void BM_SweepTenThousandObsolete(benchmark::State& state) {
    const auto mails = makeMails(kQueued, 12);
    for (auto _ : state) {
        state.PauseTiming();
        MailBox box;
        // Retry lists under early time stamps are long obsolete.
        for (int second = 0; second < kSeconds; ++second) {
            const auto first = mails.begin() + second * kQueued / kSeconds;
            const auto last = mails.begin() + (second + 1) * kQueued / kSeconds;
            box.insertToRetryBox(second + 1, MailBox::Mails(first, last));
        }
        state.ResumeTiming();
        box.cleanObsoleteMails();
        if (!box.isEmpty()) state.SkipWithError("obsolete mails were kept");
    }
}
BENCHMARK(BM_SweepTenThousandObsolete)->Unit(benchmark::kMicrosecond);

}  // namespace
