/*
 * Bounds waits on another thread's work by polling against a steady clock, with limits stretched
 * by one factor.
 */
#include "support/Wait.h"

#include <cstdlib>
#include <thread>

namespace test {

std::chrono::milliseconds scaled(std::chrono::milliseconds timeout) {
    // Read once, at the first call; text that atoi turns into zero or less counts as 1.
    static const int scale = [] {
        const char* text = std::getenv("PLIMO_TEST_TIME_SCALE");
        const int value = text ? std::atoi(text) : 1;
        return value > 0 ? value : 1;
    }();
    return timeout * scale;
}

bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + scaled(timeout);
    // The condition is tested before the deadline, so one that already holds passes even with a
    // zero timeout.
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

}  // namespace test
