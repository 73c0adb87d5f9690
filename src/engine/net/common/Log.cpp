/*
 * Passes log lines to one replaceable callback. SetLogCallback swaps a shared pointer under a
 * mutex; Log copies that pointer under the same mutex and calls through its copy.
 */
#include "engine/net/common/Log.h"

#include <memory>
#include <mutex>

namespace common {

namespace {

std::mutex& CallbackMutex() {
    static std::mutex mutex;
    return mutex;
}

std::shared_ptr<const LogCallback>& Installed() {
    static std::shared_ptr<const LogCallback> callback;
    return callback;
}

}  // namespace

void SetLogCallback(LogCallback callback) {
    auto next = callback ? std::make_shared<const LogCallback>(std::move(callback)) : nullptr;
    std::lock_guard lock(CallbackMutex());
    Installed() = std::move(next);
}

int Log(std::string_view message, std::string_view tag, std::uint8_t level) {
    std::shared_ptr<const LogCallback> callback;
    {
        std::lock_guard lock(CallbackMutex());
        callback = Installed();
    }
    // The copy keeps a replaced callback alive until the call ends, and with the lock released the
    // callback may itself log.
    return callback ? (*callback)(message, tag, level) : 0;
}

}  // namespace common
