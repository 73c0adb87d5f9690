/*
 * Runs an open panel through one of two process-wide callbacks: the presenter, whose result goes
 * straight to the handler, or else the chooser, which receives the handler to call itself. With
 * neither installed, the panel ends as cancelled.
 */
#include "platform/view/OpenPanel.h"

#include "platform/dispatch/DispatchQueue.h"

#include <mutex>
#include <utility>

namespace plat {

namespace {

std::mutex& presenterMutex() {
    static std::mutex mutex;
    return mutex;
}

OpenPanel::Presenter& installedPresenter() {
    static OpenPanel::Presenter presenter;
    return presenter;
}

OpenPanel::Chooser& installedChooser() {
    static OpenPanel::Chooser chooser;
    return chooser;
}

}  // namespace

void OpenPanel::setPresenter(Presenter presenter) {
    std::lock_guard lock(presenterMutex());
    installedPresenter() = std::move(presenter);
}

void OpenPanel::setDesktopChooser(Chooser chooser) {
    std::lock_guard lock(presenterMutex());
    installedChooser() = std::move(chooser);
}

bool OpenPanel::isEnabled(const std::filesystem::path& url) const {
    const auto delegate = delegate_.lock();
    return !delegate || delegate->panelShouldEnableURL(*this, url);
}

void OpenPanel::beginWithCompletionHandler(std::function<void(Response)> handler) {
    // The strong reference keeps the panel alive until the block runs, even if the caller lets go
    // of it. The panel must already be owned by a shared_ptr.
    DispatchQueue::main()->async([self = shared_from_this(), handler = std::move(handler)]() mutable {
        Presenter presenter;
        Chooser chooser;
        {
            // Copying lets the lock go before the callback runs; a presenter that calls
            // setPresenter() would otherwise lock this mutex twice.
            std::lock_guard lock(presenterMutex());
            presenter = installedPresenter();
            chooser = installedChooser();
        }
        // A reused panel must not show its earlier choice after a cancel.
        self->URLs_.clear();
        if (presenter) {
            handler(presenter(*self));
        } else if (chooser) {
            chooser(self, std::move(handler));
        } else {
            handler(Response::Cancel);
        }
    });
}

}  // namespace plat
