/*
 * Sends each line to syslog and then, under one mutex, to the installed sinks in the order of
 * their ids.
 */
#include "platform/system/SystemLog.h"

#include <syslog.h>

#include <cstdint>
#include <map>
#include <mutex>

namespace plat {
namespace {

struct Sinks {
    std::mutex mutex;
    std::uint64_t nextId = 0;
    std::map<std::uint64_t, std::function<void(const std::string&)>> byId;
};

Sinks& sinks() {
    static Sinks shared;
    return shared;
}

// openlog may keep the pointer to the ident, so it has to outlive the call, as a string literal
// does.
void openSystemLog() {
    static std::once_flag once;
    std::call_once(once, [] { ::openlog("plimo", LOG_PID, LOG_USER); });
}

}  // namespace

void systemLog(std::string_view text) {
    openSystemLog();
    const std::string line(text);
    ::syslog(LOG_NOTICE, "%s", line.c_str());
    std::lock_guard lock(sinks().mutex);
    for (const auto& [id, sink] : sinks().byId) sink(line);
}

Subscription addSystemLogSink(std::function<void(const std::string&)> sink) {
    std::lock_guard lock(sinks().mutex);
    // Ids are not reused, so ending one subscription cannot remove another's sink.
    const std::uint64_t id = sinks().nextId++;
    sinks().byId.emplace(id, std::move(sink));
    return Subscription([id] {
        std::lock_guard lock(sinks().mutex);
        sinks().byId.erase(id);
    });
}

}  // namespace plat
