#pragma once

#include "platform/files/FileDescriptor.h"

#include <functional>
#include <thread>

namespace plat {

/// Follows logind's "PrepareForSleep" signal on the system bus (the one
/// DBUS_SYSTEM_BUS_ADDRESS names, else the standard one): true before the
/// computer sleeps, false after it wakes. Only signals sent by the owner of
/// "org.freedesktop.login1" count.
///
/// Threads: the handler runs on the watch's own thread, which the
/// destructor stops and joins. Without a system bus, or without the
/// descriptor that stops its thread, the watch logs that once, to the system
/// log, and never calls the handler.
class LogindSleepWatch {
public:
    using Handler = std::function<void(bool goingToSleep)>;

    explicit LogindSleepWatch(Handler handler);
    ~LogindSleepWatch();
    LogindSleepWatch(const LogindSleepWatch&) = delete;
    LogindSleepWatch& operator=(const LogindSleepWatch&) = delete;

private:
    void watch();

    const Handler handler_;
    FileDescriptor stop_;
    std::thread thread_;
};

}  // namespace plat
