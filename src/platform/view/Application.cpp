/*
 * Requests to the application pass to the delegate, with a fixed answer when there is none.
 * Launching runs the main run loop until terminate() is agreed to. Windows are held weakly in two
 * lists, one in order of creation and one of visible windows from front to back, and dead entries
 * are swept out whenever a list is changed.
 */
#include "platform/view/Application.h"

#include "platform/notify/NotificationCenter.h"
#include "platform/runloop/RunLoop.h"
#include "platform/view/Menu.h"
#include "platform/view/Window.h"

#include <algorithm>
#include <cerrno>

namespace plat {

Application::Application() : name_(program_invocation_short_name) {}

Application& Application::shared() {
    static Application application;
    return application;
}

void Application::setDelegate(std::shared_ptr<ApplicationDelegate> delegate) {
    {
        std::lock_guard lock(delegateMutex_);
        // The swap leaves the old delegate in the parameter. Destroyed under the lock, it would
        // deadlock if its destructor asked for delegate().
        delegate_.swap(delegate);
    }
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
    finishLaunching();
    // Set only after launching: a terminate() from a launch callback finds no loop to stop, and
    // the loop below is then not entered.
    running_ = true;
    while (!terminated_) RunLoop::main().run();
    running_ = false;
    return 0;
}

void Application::terminate() {
    if (terminated_) return;
    const auto delegate = this->delegate();
    // A refusal changes nothing, so a later call asks again.
    if (delegate && delegate->applicationShouldTerminate() == ApplicationDelegate::TerminateReply::Cancel) return;
    // Set before the delegate is told, so that a terminate() from its callback returns at once.
    terminated_ = true;
    if (delegate) delegate->applicationWillTerminate();
    if (running_) RunLoop::main().stop();
}

void Application::deliverURLEvent(const std::optional<std::string>& directParameter) {
    // Called through a copy, so the handler may install another one while it runs.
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

std::shared_ptr<Menu> Application::dockMenu() {
    const auto delegate = this->delegate();
    return delegate ? delegate->applicationDockMenu() : nullptr;
}

void Application::becomeActive() {
    if (active_) return;
    // Set before anyone is told: callbacks see the application active, and a nested call does
    // nothing. The delegate hears of it before the observers.
    active_ = true;
    if (const auto delegate = this->delegate()) delegate->applicationDidBecomeActive();
    NotificationCenter::defaultCenter().post(kApplicationDidBecomeActiveNotification);
}

void Application::resignActive() {
    if (!active_) return;
    active_ = false;
    NotificationCenter::defaultCenter().post(kApplicationDidResignActiveNotification);
}

namespace {

// Drops windows that have gone as well as those that match, so after it each entry left can be
// locked and used.
template <class Pred>
void eraseWindow(std::vector<std::weak_ptr<Window>>& list, Pred pred) {
    std::erase_if(list, [&](const std::weak_ptr<Window>& w) {
        const auto window = w.lock();
        return !window || pred(*window);
    });
}

std::vector<std::shared_ptr<Window>> live(const std::vector<std::weak_ptr<Window>>& list) {
    std::vector<std::shared_ptr<Window>> result;
    for (const auto& w : list) {
        if (auto window = w.lock()) result.push_back(std::move(window));
    }
    return result;
}

}  // namespace

std::vector<std::shared_ptr<Window>> Application::windows() const { return live(windows_); }

std::vector<std::shared_ptr<Window>> Application::orderedWindows() const { return live(order_); }

void Application::addWindow(const std::shared_ptr<Window>& window) {
    // Matches no window: this only sweeps out those that have gone.
    eraseWindow(windows_, [](const Window&) { return false; });
    windows_.push_back(window);
}

void Application::orderWindowFront(const Window& window) {
    eraseWindow(order_, [&](const Window& w) { return &w == &window; });
    // In front of every window of its level or lower.
    const auto at = std::find_if(order_.begin(), order_.end(),
                                 [&](const std::weak_ptr<Window>& w) { return w.lock()->level() <= window.level(); });
    // With levels 3, 0, 0, a window of level 0 goes between the 3 and the first 0. The window must
    // be owned by a shared_ptr, or shared_from_this() throws.
    order_.insert(at, std::const_pointer_cast<Window>(window.shared_from_this()));
}

void Application::orderWindowBack(const Window& window) {
    eraseWindow(order_, [&](const Window& w) { return &w == &window; });
    // Behind every window of its level or higher.
    const auto at = std::find_if(order_.begin(), order_.end(),
                                 [&](const std::weak_ptr<Window>& w) { return w.lock()->level() < window.level(); });
    // With levels 3, 3, 0, a window of level 3 goes just before the 0; when none is lower it goes
    // last.
    order_.insert(at, std::const_pointer_cast<Window>(window.shared_from_this()));
}

void Application::orderWindowOut(const Window& window) {
    eraseWindow(order_, [&](const Window& w) { return &w == &window; });
}

void Application::beginModalSession(const std::shared_ptr<Window>& window) {
    // There is one session at a time: a second begin replaces the first, and one end then leaves
    // none.
    modalWindow_ = window;
    if (window) window->tellWindowSystem(WindowChange::Look);
}

void Application::endModalSession() {
    // Taken before the reset, which would lose the window that has to be told.
    const auto window = modalWindow_.lock();
    modalWindow_.reset();
    if (window) window->tellWindowSystem(WindowChange::Look);
}

}  // namespace plat
