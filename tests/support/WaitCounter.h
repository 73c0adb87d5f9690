#pragma once

#include "platform/runloop/RunLoop.h"

#include <memory>

namespace test {

/// Counts the waits of the main loop through a before-waiting observer of
/// the given order (higher runs later in the pass).
class WaitCounter {
public:
    explicit WaitCounter(int order = 100)
        : observer_(std::make_shared<plat::RunLoopObserver>(plat::kRunLoopBeforeWaiting, true, order,
                                                            [this](auto&, auto) { ++waits; })) {
        plat::RunLoop::main().addObserver(observer_, plat::RunLoopMode::Default);
    }
    ~WaitCounter() { plat::RunLoop::main().removeObserver(observer_, plat::RunLoopMode::Default); }
    WaitCounter(const WaitCounter&) = delete;
    WaitCounter& operator=(const WaitCounter&) = delete;

    int waits = 0;

private:
    std::shared_ptr<plat::RunLoopObserver> observer_;
};

}  // namespace test
