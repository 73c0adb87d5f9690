/*
 * Tells a handler when the machine is about to sleep and when it has woken. The constructor starts
 * a thread that sleeps in poll on two descriptors, the system bus and an eventfd. Logind's signal
 * reaches the handler on that thread; the destructor signals the eventfd and joins. The handler
 * must therefore not destroy the watch, as the thread would be joining itself. A bus failure is
 * logged and ends the thread, with no retry.
 */
#include "platform/system/LogindSleepWatch.h"

#include "platform/system/BusUnref.h"
#include "platform/system/SystemLog.h"

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

namespace plat {

namespace {

struct SlotUnref {
    void operator()(sd_bus_slot* slot) const { sd_bus_slot_unref(slot); }
};

int onPrepareForSleep(sd_bus_message* message, void* userdata, sd_bus_error*) {
    int goingToSleep = 0;
    // The flag is true before sleep and false after waking. A message that cannot be read is
    // skipped, and returning 0 lets the bus carry on.
    if (sd_bus_message_read(message, "b", &goingToSleep) < 0) return 0;
    (*static_cast<const LogindSleepWatch::Handler*>(userdata))(goingToSleep != 0);
    return 0;
}

void logSleepWatchFailure(const char* what, int code) {
    systemLog(std::string("sleep and wake not followed: ") + what + ": " + std::strerror(-code));
}

}  // namespace

LogindSleepWatch::LogindSleepWatch(Handler handler)
    : handler_(std::move(handler)), stop_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    // Without the descriptor that stops it, the thread could never be joined.
    if (!stop_.valid()) {
        logSleepWatchFailure("stop descriptor", -errno);
        return;
    }
    // Started last, since watch() reads both handler_ and stop_.
    thread_ = std::thread([this] { watch(); });
}

LogindSleepWatch::~LogindSleepWatch() {
    if (!thread_.joinable()) return;
    const std::uint64_t one = 1;
    // Nothing reads the counter back, so the eventfd stays readable and the stop is seen even if
    // the thread is not in poll yet.
    [[maybe_unused]] const auto written = ::write(stop_.get(), &one, sizeof one);
    thread_.join();
}

// The bus is opened, used and closed on this thread alone.
void LogindSleepWatch::watch() {
    pthread_setname_np(pthread_self(), "plat.logind");
    sd_bus* rawBus = nullptr;
    if (const int code = sd_bus_open_system(&rawBus); code < 0) return logSleepWatchFailure("system bus", code);
    const std::unique_ptr<sd_bus, BusUnref> bus(rawBus);
    sd_bus_slot* rawSlot = nullptr;
    // The bus keeps a bare pointer to handler_, which stays valid because the destructor joins the
    // thread before the members go.
    if (const int code = sd_bus_match_signal(bus.get(), &rawSlot, "org.freedesktop.login1", "/org/freedesktop/login1",
                                             "org.freedesktop.login1.Manager", "PrepareForSleep", onPrepareForSleep,
                                             const_cast<Handler*>(&handler_));
        code < 0) {
        return logSleepWatchFailure("signal match", code);
    }
    const std::unique_ptr<sd_bus_slot, SlotUnref> slot(rawSlot);
    for (;;) {
        int processed = 0;
        // Drained until 0 before polling: messages the bus has already read into its queue would
        // not make the descriptor readable again.
        while ((processed = sd_bus_process(bus.get(), nullptr)) > 0) {
        }
        if (processed < 0) return logSleepWatchFailure("bus connection", processed);
        pollfd fds[2] = {{sd_bus_get_fd(bus.get()), static_cast<short>(sd_bus_get_events(bus.get())), 0},
                         {stop_.get(), POLLIN, 0}};
        // UINT64_MAX means no deadline, so poll waits without limit. Any other value is a point in
        // time, not a length, so it just selects the 100 ms wait.
        std::uint64_t timeout = UINT64_MAX;
        sd_bus_get_timeout(bus.get(), &timeout);
        // The bus's own deadlines (a pending call's) are met by looking again soon.
        const int wait = timeout == UINT64_MAX ? -1 : 100;
        if (::poll(fds, 2, wait) < 0 && errno != EINTR) return;
        if (fds[1].revents & POLLIN) return;
    }
}

}  // namespace plat
