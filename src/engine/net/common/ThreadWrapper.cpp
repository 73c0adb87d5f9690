/*
 * Runs one stored function on one named thread, which Start creates and Stop or the destructor
 * joins.
 */
#include "engine/net/common/ThreadWrapper.h"

#include <pthread.h>

#include <system_error>

namespace common {

namespace {
constexpr std::size_t kMaxThreadName = 15;
}

void SetCurrentThreadName(const std::string& name) {
    ::pthread_setname_np(::pthread_self(), name.substr(0, kMaxThreadName).c_str());
}

ThreadWrapper::ThreadWrapper(std::string name) : name_(std::move(name)) {}

ThreadWrapper::~ThreadWrapper() { Stop(); }

bool ThreadWrapper::Start(std::function<void()> function) {
    if (!function || (thread_ && thread_->joinable())) return false;
    // Stored before the thread exists, because ThreadMain calls function_ without a lock.
    function_ = std::move(function);
    try {
        // After a Join the optional still holds the finished thread object, which emplace
        // replaces; the check above keeps a joinable one from being destroyed, which would end the
        // process.
        thread_.emplace(&ThreadWrapper::ThreadMain, this);
    } catch (const std::system_error&) {
        thread_.reset();
        return false;
    }
    return true;
}

bool ThreadWrapper::Stop() {
    if (!thread_) return false;
    if (thread_->joinable()) thread_->join();
    thread_.reset();
    return true;
}

bool ThreadWrapper::Join() {
    if (thread_ && thread_->joinable()) thread_->join();
    return true;
}

void ThreadWrapper::ThreadMain() {
    if (!name_.empty()) SetCurrentThreadName(name_);
    function_();
}

}  // namespace common
