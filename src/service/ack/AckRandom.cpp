/*
 * Draws from one process-wide generator, under a lock because each draw changes the generator's
 * state.
 */
#include "service/ack/AckRandom.h"

#include <limits>
#include <mutex>
#include <random>

std::int32_t ackRandomNumber() {
    static std::mutex mutex;
    static std::mt19937 generator{std::random_device{}()};
    static std::uniform_int_distribution<std::int32_t> distribution(0, std::numeric_limits<std::int32_t>::max());
    const std::lock_guard lock(mutex);
    return distribution(generator);
}
