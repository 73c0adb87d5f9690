#pragma once

#include <chrono>
#include <functional>

namespace test {

/// `timeout` stretched by PLIMO_TEST_TIME_SCALE (a whole number, 1 when
/// unset): the sanitizer runs set it, since their code runs many times
/// slower, and a bounded wait must not read slowness as a fault.
std::chrono::milliseconds scaled(std::chrono::milliseconds timeout);

/// Polls `condition` every millisecond until it holds; false when it has not
/// held within `timeout`, so a fault shows as a failed expectation, not a hang.
bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout = std::chrono::seconds(10));

}  // namespace test
