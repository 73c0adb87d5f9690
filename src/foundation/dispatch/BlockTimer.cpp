/*
 * Builds run-loop timers whose callback is a plain function and whose block travels as the timer's
 * user information. Each scheduling function packs its block, alone or in a dictionary, and hands
 * it to one shared helper together with the invoke function that can unpack that shape. When the
 * timer fires, the invoke function reads the block back out of the timer and runs it. The zx_ and
 * zq_ variants differ just in the run-loop modes they join.
 */
#include "foundation/dispatch/BlockTimer.h"

#include "foundation/dispatch/ZQBlockObj.h"
#include "platform/runloop/RunLoop.h"

namespace {

// A block that takes the timer's user object, wrapped so it can travel in a Value.
class InfoBlockObj : public plat::Object {
public:
    explicit InfoBlockObj(TimerInfoBlock block) : block(std::move(block)) {}
    std::string description() const override { return "<block>"; }
    const TimerInfoBlock block;
};

std::shared_ptr<plat::RunLoopTimer> schedule(double seconds, bool repeats, plat::Value userInfo,
                                             void (*invoke)(const plat::RunLoopTimer&), bool alsoTracking) {
    // The lambda captures the function pointer alone, so the block is reached through userInfo and
    // not through the callback.
    auto timer = plat::RunLoopTimer::create(
        plat::fromSeconds(seconds), repeats, [invoke](plat::RunLoopTimer& t) { invoke(t); }, std::move(userInfo));
    auto& loop = plat::RunLoop::current();
    loop.addTimer(timer, plat::RunLoopMode::Default);
    // The same timer object joins the second mode, so the caller holds a single handle for both.
    if (alsoTracking) loop.addTimer(timer, plat::RunLoopMode::EventTracking);
    return timer;
}

plat::Value blockInfo(TimerBlock block) { return plat::Value(plat::ObjectRef(ZQBlockObj::blockObj(std::move(block)))); }

plat::Value blockAndUserInfo(plat::Value userInfo, TimerInfoBlock block) {
    // These keys must match the ones handlerBlockInvokeWithInfo reads.
    return plat::Value{{"block", plat::ObjectRef(std::make_shared<InfoBlockObj>(std::move(block)))},
                       {"userInfo", std::move(userInfo)}};
}

}  // namespace

void handlerBlockInvoke(const plat::RunLoopTimer& timer) {
    if (const auto block = timer.userInfo().objectAs<ZQBlockObj>()) block->run();
}

void handlerBlockInvokeWithInfo(const plat::RunLoopTimer& timer) {
    const auto block = timer.userInfo()["block"].objectAs<InfoBlockObj>();
    // Both the wrapper and the function inside it are tested, because calling an empty
    // std::function throws std::bad_function_call.
    if (block && block->block) block->block(timer.userInfo()["userInfo"]);
}

std::shared_ptr<plat::RunLoopTimer> zx_scheduledTimerWithTimeInterval(double seconds, bool repeats, TimerBlock block) {
    return schedule(seconds, repeats, blockInfo(std::move(block)), handlerBlockInvoke, false);
}

std::shared_ptr<plat::RunLoopTimer> zx_scheduledTimerWithTimeInterval(double seconds, bool repeats,
                                                                      plat::Value userInfo, TimerInfoBlock block) {
    return schedule(seconds, repeats, blockAndUserInfo(std::move(userInfo), std::move(block)),
                    handlerBlockInvokeWithInfo, false);
}

std::shared_ptr<plat::RunLoopTimer> zq_scheduledTimerWithTimeInterval(double seconds, bool repeats, TimerBlock block) {
    return schedule(seconds, repeats, blockInfo(std::move(block)), handlerBlockInvoke, true);
}

std::shared_ptr<plat::RunLoopTimer> zq_scheduledTimerWithTimeInterval(double seconds, bool repeats,
                                                                      plat::Value userInfo, TimerInfoBlock block) {
    return schedule(seconds, repeats, blockAndUserInfo(std::move(userInfo), std::move(block)),
                    handlerBlockInvokeWithInfo, true);
}
