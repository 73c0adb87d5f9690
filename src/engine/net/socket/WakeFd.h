#pragma once

#include "engine/net/socket/SocketHandle.h"

namespace communicate::detail {

/// A descriptor that `poll` watches beside sockets, so that a thread asleep
/// in `poll` can be woken from another thread: `Set` makes it readable until
/// the waiting thread `Clear`s it. Several `Set` calls before a `Clear` count
/// as one.
///
/// Thread contract: `Set` may come from any thread; `Clear` and `Wait` from
/// the one thread that polls it.
class WakeFd {
public:
    WakeFd();
    WakeFd(const WakeFd&) = delete;
    WakeFd& operator=(const WakeFd&) = delete;

    void Set();
    void Clear();
    /// Sleeps until set or until `ms` have passed (-1: no limit); true when
    /// it was set. Clears it.
    bool Wait(int ms);
    int Get() const { return fd_.Get(); }

private:
    SocketHandle fd_;
};

}  // namespace communicate::detail
