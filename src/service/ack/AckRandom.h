#pragma once

#include <cstdint>

/// A non-negative 31-bit number from a generator seeded once from
/// std::random_device. Any thread.
std::int32_t ackRandomNumber();
