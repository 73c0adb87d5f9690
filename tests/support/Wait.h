#pragma once

#include <chrono>
#include <functional>

namespace test {

/// Polls `condition` every millisecond until it holds; false when it has not
/// held within `timeout`, so a fault shows as a failed expectation, not a hang.
bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout = std::chrono::seconds(10));

}  // namespace test
