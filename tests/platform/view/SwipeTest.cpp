/*
 * Tests swipe tracking that starts from a scroll event. SwipeHost hands its first event to
 * trackSwipeEvent, which then takes the following scroll events itself and reports amount, phase
 * and completion to a callback. Completion is reported on a later turn of the run loop, so the
 * tests call runOnce() before they look for it.
 */
#include "WindowFixture.h"
#include "platform/view/SwipeTracking.h"

namespace {

using plat::EventInjector;
using test::WindowTest;

/// Starts swipe tracking on the first scroll event it gets, as a page host does.
class SwipeHost : public plat::View {
public:
    using View::View;
    std::vector<std::tuple<double, unsigned, bool>> calls;
    int wheels = 0;
    bool started = false;
    void scrollWheel(const plat::Event& e) override {
        // Counted before the early return, so that events reaching the view after a swipe show up
        // as well.
        ++wheels;
        if (started) return;
        // The result stays false when tracking is refused, and the next event then tries again.
        // The callback captures this, so the host must live until completion is reported.
        started = plat::trackSwipeEvent(e, 1, -1, 1, [this](double amount, unsigned phase, bool complete) {
            calls.emplace_back(amount, phase, complete);
        });
    }
};

TEST_F(WindowTest, SwipeReportsAmountsThenEndedThenCompleteAtTheNextTurn) {
    auto window = shown({0, 0, 200, 100}, plat::kWindowStyleBorderless);
    auto host = std::make_shared<SwipeHost>(plat::Rect{0, 0, 200, 100});
    window->contentView()->addSubview(host);
    EventInjector::scrollWheel({10, 10}, 20, 0, plat::kEventPhaseBegan);
    EventInjector::scrollWheel({10, 10}, 30, 0, plat::kEventPhaseChanged);
    EventInjector::scrollWheel({10, 10}, 400, 0, plat::kEventPhaseChanged);  // beyond the threshold
    EventInjector::scrollWheel({10, 10}, -10, 0, plat::kEventPhaseEnded);
    using Call = std::tuple<double, unsigned, bool>;
    // Amounts are the summed deltas over the 200-point width: 20 gives 0.1, 50 gives 0.25, and 450
    // is limited to 1. The closing -10 leaves 440, still past the limit.
    EXPECT_EQ(host->calls, (std::vector<Call>{{0.1, 1, false}, {0.25, 4, false}, {1, 4, false}, {1, 8, false}}));
    EXPECT_EQ(host->wheels, 1);  // the swipe took the rest
    plat::RunLoop::main().runOnce();
    EXPECT_EQ(host->calls.back(), (Call{1, 8, true}));
    EventInjector::scrollWheel({10, 10}, 5, 0);
    EXPECT_EQ(host->wheels, 2);  // over: the view gets its wheel again
}

TEST_F(WindowTest, SwipeTrackingFollowsTheSetting) {
    auto window = shown({0, 0, 200, 100}, plat::kWindowStyleBorderless);
    auto host = std::make_shared<SwipeHost>(plat::Rect{0, 0, 200, 100});
    window->contentView()->addSubview(host);
    EXPECT_TRUE(plat::isSwipeTrackingFromScrollEventsEnabled());
    plat::setSwipeTrackingFromScrollEventsEnabled(false);
    EventInjector::scrollWheel({10, 10}, -50, 0, plat::kEventPhaseBegan);
    // The setting is shared by the process, so it is turned back on before any expectation is
    // checked.
    plat::setSwipeTrackingFromScrollEventsEnabled(true);
    EXPECT_FALSE(host->started);
    EXPECT_TRUE(host->calls.empty());
    EventInjector::scrollWheel({10, 10}, -50, 0, plat::kEventPhaseBegan);
    EventInjector::scrollWheel({10, 10}, 0, 0, plat::kEventPhaseCancelled);
    using Call = std::tuple<double, unsigned, bool>;
    plat::RunLoop::main().runOnce();
    // Cancelling keeps the last amount, -50 / 200 = -0.25, and reports phase 16; completion still
    // follows, with the same phase.
    EXPECT_EQ(host->calls, (std::vector<Call>{{-0.25, 1, false}, {-0.25, 16, false}, {-0.25, 16, true}}));
}

}  // namespace
