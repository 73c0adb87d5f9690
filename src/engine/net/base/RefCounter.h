#pragma once

#include "engine/net/common/AtomicInt64.h"

#include <cstdint>

namespace communicate {

/// Intrusive reference count of objects that several threads hold. The count
/// starts at 0: the creator takes the first reference with `AddRef`, and the
/// `Release` that brings it back to 0 deletes the object, so such objects are
/// always made with `new`.
///
/// Thread contract: `AddRef` and `Release` may be called from any thread.
class RefCounter {
public:
    RefCounter() = default;
    virtual ~RefCounter() = default;
    RefCounter(const RefCounter&) = delete;
    RefCounter& operator=(const RefCounter&) = delete;

    /// The new count.
    std::int64_t AddRef();
    /// The new count; at 0 the object is gone when this returns.
    std::int64_t Release();

private:
    common::AtomicInt64 counter_{0};
};

}  // namespace communicate
