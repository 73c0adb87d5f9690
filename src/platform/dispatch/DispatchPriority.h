#pragma once

#include <cstddef>

namespace plat {

/// Priorities of the global queues, highest first.
enum class DispatchPriority { High, Default, Low, Background };
constexpr std::size_t kDispatchPriorityCount = 4;

}  // namespace plat
