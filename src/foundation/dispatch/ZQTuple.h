#pragma once

#include <memory>

/// Two values held together, compared by identity when kept in a ZQQueue
/// through a shared pointer.
template <class One, class Another>
struct ZQTuple {
    static std::shared_ptr<ZQTuple> tuple(One one, Another another) {
        return std::make_shared<ZQTuple>(ZQTuple{std::move(one), std::move(another)});
    }

    One one;
    Another another;
};
