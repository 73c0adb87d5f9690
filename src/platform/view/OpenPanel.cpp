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

}  // namespace

void OpenPanel::setPresenter(Presenter presenter) {
    std::lock_guard lock(presenterMutex());
    installedPresenter() = std::move(presenter);
}

bool OpenPanel::isEnabled(const std::filesystem::path& url) const {
    const auto delegate = delegate_.lock();
    return !delegate || delegate->panelShouldEnableURL(*this, url);
}

void OpenPanel::beginWithCompletionHandler(std::function<void(Response)> handler) {
    DispatchQueue::main()->async([self = shared_from_this(), handler = std::move(handler)] {
        Presenter presenter;
        {
            std::lock_guard lock(presenterMutex());
            presenter = installedPresenter();
        }
        self->URLs_.clear();
        const Response response = presenter ? presenter(*self) : Response::Cancel;
        handler(response);
    });
}

}  // namespace plat
