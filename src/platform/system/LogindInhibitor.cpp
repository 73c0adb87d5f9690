/*
 * Takes and gives back logind's idle lock, which lasts as long as a descriptor stays open.
 * Creating one opens a bus connection for that single call, copies the descriptor out of the reply
 * and files it under a new ID; the connection is closed again on return. Releasing an ID closes
 * its descriptor. The mutex guards the held locks, the ID counter and the set of failures already
 * logged.
 */
#include "platform/system/LogindInhibitor.h"

#include "platform/system/BusUnref.h"
#include "platform/system/SystemLog.h"

#include <fcntl.h>
#include <systemd/sd-bus.h>

#include <cstring>
#include <memory>
#include <string>

namespace plat {

namespace {

struct MessageUnref {
    void operator()(sd_bus_message* message) const { sd_bus_message_unref(message); }
};

// Takes a negative errno value, as sd-bus returns it, and prefers the bus's own message when there
// is one.
std::string failureText(int code, const sd_bus_error* error) {
    return error && error->message ? error->message : std::strerror(-code);
}

}  // namespace

void LogindInhibitor::logFailure(const char* what, const std::string& why) {
    // Playback asks again at every start of a song: a machine without logind
    // would otherwise repeat the same line all day.
    {
        std::lock_guard guard(mutex_);
        // The step alone is the key, so a second failure of the same step stays quiet even when
        // its reason differs.
        if (!reported_.insert(what).second) return;
    }
    systemLog(std::string("power assertion: ") + what + " failed: " + why);
}

std::optional<PowerAssertion::ID> LogindInhibitor::create(std::string_view type, int level, std::string_view name) {
    // Only the idle-sleep block is asked for, and only switched on.
    if (type != "PreventUserIdleSystemSleep" || level == 0) return std::nullopt;
    sd_bus* rawBus = nullptr;
    if (const int code = sd_bus_open_system(&rawBus); code < 0) {
        logFailure("system bus", failureText(code, nullptr));
        return std::nullopt;
    }
    const std::unique_ptr<sd_bus, BusUnref> bus(rawBus);
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* rawReply = nullptr;
    // A string_view need not end in a null byte, but the bus call takes a C string.
    const std::string why(name);
    const int code = sd_bus_call_method(bus.get(), "org.freedesktop.login1", "/org/freedesktop/login1",
                                        "org.freedesktop.login1.Manager", "Inhibit", &error, &rawReply, "ssss", "idle",
                                        "plimo", why.c_str(), "block");
    const std::unique_ptr<sd_bus_message, MessageUnref> reply(rawReply);
    if (code < 0) {
        // The text is copied into a string before the error that owns it is freed.
        logFailure("Inhibit", failureText(code, &error));
        sd_bus_error_free(&error);
        return std::nullopt;
    }
    int lent = -1;
    if (const int read = sd_bus_message_read(reply.get(), "h", &lent); read < 0) {
        logFailure("Inhibit reply", failureText(read, nullptr));
        return std::nullopt;
    }
    // The reply owns its descriptor; the lock is ours while our copy is open.
    FileDescriptor lock(::fcntl(lent, F_DUPFD_CLOEXEC, 3));
    // The copy is numbered 3 or higher, clear of the standard streams, and closes on exec, so a
    // started program cannot keep the lock alive.
    if (!lock.valid()) {
        logFailure("holding the lock", failureText(-errno, nullptr));
        return std::nullopt;
    }
    // Locked only now, so a slow bus call holds up no release.
    std::lock_guard guard(mutex_);
    if (++lastID_ == 0) ++lastID_;  // 0 means none held
    const PowerAssertion::ID id = lastID_;
    held_.emplace(id, std::move(lock));
    return id;
}

bool LogindInhibitor::release(PowerAssertion::ID id) {
    std::lock_guard guard(mutex_);
    const auto it = held_.find(id);
    if (it == held_.end()) return false;
    const bool closed = it->second.close();
    // The entry goes even if closing reported failure, so a second release of the same ID returns
    // false.
    held_.erase(it);
    return closed;
}

}  // namespace plat
