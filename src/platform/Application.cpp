/*
 * Passes application events to one replaceable delegate and drives the main run loop until
 * termination is accepted. Each event method takes its own shared pointer to the delegate first,
 * so a callback that replaces the delegate does not destroy the object it is running in. terminate
 * and run meet in terminated_, which run tests whenever the main loop returns.
 */
#include "platform/Application.h"

#include "platform/RunLoop.h"

namespace plat {

Application& Application::shared() {
    static Application application;
    return application;
}

void Application::setDelegate(std::shared_ptr<ApplicationDelegate> delegate) {
    {
        std::lock_guard lock(delegateMutex_);
        delegate_.swap(delegate);
    }
    // Clears an earlier termination, so run can loop again for the new delegate.
    terminated_ = false;
    // The previous delegate goes here, outside the lock.
}

std::shared_ptr<ApplicationDelegate> Application::delegate() const {
    std::lock_guard lock(delegateMutex_);
    return delegate_;
}

void Application::finishLaunching() {
    // The delegate may be replaced by its own callbacks; keep this one alive.
    if (const auto delegate = this->delegate()) {
        delegate->applicationWillFinishLaunching();
        delegate->applicationDidFinishLaunching();
    }
}

int Application::run() {
    // The delegate may already terminate in here. running_ is still false then, so no loop is
    // stopped, and the loop below is skipped.
    finishLaunching();
    running_ = true;
    while (!terminated_) RunLoop::main().run();
    running_ = false;
    return 0;
}

void Application::terminate() {
    if (terminated_) return;
    const auto delegate = this->delegate();
    if (delegate && delegate->applicationShouldTerminate() == ApplicationDelegate::TerminateReply::Cancel) return;
    // Set before the delegate is told, so a nested terminate from that callback returns at once.
    terminated_ = true;
    if (delegate) delegate->applicationWillTerminate();
    if (running_) RunLoop::main().stop();
}

void Application::deliverURLEvent(const std::optional<std::string>& directParameter) {
    // Calls a copy, so the handler may replace itself while it runs.
    if (const auto handler = urlEventHandler_) handler(directParameter);
}

bool Application::reopen(bool hasVisibleWindows) {
    const auto delegate = this->delegate();
    return delegate ? delegate->applicationShouldHandleReopen(hasVisibleWindows) : true;
}

bool Application::openFile(const std::filesystem::path& path) {
    const auto delegate = this->delegate();
    return delegate && delegate->applicationOpenFile(path);
}

void Application::becomeActive() {
    if (const auto delegate = this->delegate()) delegate->applicationDidBecomeActive();
}

}  // namespace plat
