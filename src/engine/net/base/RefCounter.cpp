/*
 * Counts atomically; `left` is a local copy because the members are gone after `delete`.
 */
#include "engine/net/base/RefCounter.h"

namespace communicate {

std::int64_t RefCounter::AddRef() { return counter_.AddAndGet(1); }

std::int64_t RefCounter::Release() {
    const std::int64_t left = counter_.SubAndGet(1);
    if (left == 0) delete this;
    return left;
}

}  // namespace communicate
