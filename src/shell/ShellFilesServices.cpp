/*
 * Connects the library's file handling to the main form's page and to the window registry. The
 * registry keeps CommonViewController objects, which the library's controllers are not, so each is
 * wrapped in a LibraryViewHost when it is added and unwrapped when it is looked up. Showing and
 * closing act on the host, and the window's closing is passed on to the wrapped controller.
 */
#include "shell/ShellFilesServices.h"

#include "platform/view/View.h"
#include "platform/view/ViewController.h"
#include "platform/view/Window.h"
#include "shell/commands/PlayWebCmdHandler.h"
#include "windows/WindowManager.h"

#include <string>
#include <utility>

namespace {

class MainFormLocalSongs final : public LocalSongsPage {
public:
    void playLocalFiles(const plat::Array& songs, int openType) override {
        PlayWebCmdHandler::playLocalFiles(plat::Value(songs), openType);
    }
};

/// Keeps a controller of the library, which lies below the registry's base
/// class, in the registry: its view fills this one's, and the closing of the
/// window reaches it before the registry forgets both.
class LibraryViewHost final : public CommonViewController {
public:
    // The content must not be null: loadView uses it without a test.
    explicit LibraryViewHost(std::shared_ptr<plat::ViewController> content) : content_(std::move(content)) {}

    const std::shared_ptr<plat::ViewController>& content() const { return content_; }

    void loadView() override {
        const auto& inner = content_->view();
        // The outer view takes the inner one's size but not its place: an inner frame at {20, 30}
        // of 400 by 300 gives an outer view of 400 by 300 at {0, 0}, and the inner view is then
        // moved to {0, 0} to fill it.
        auto view = std::make_shared<plat::View>(plat::Rect({0, 0}, inner->frame().size));
        inner->setFrameOrigin({0, 0});
        view->addSubview(inner);
        setView(std::move(view));
        // Makes the content a child as well, so that the controllers are nested in the same way as
        // their views.
        addChildViewController(content_);
    }

    void windowWillClose(plat::Window& window) override {
        // Content that is no window delegate is passed over. The base class comes last, so the
        // content hears of the closing while it is still registered.
        if (const auto delegate = std::dynamic_pointer_cast<plat::WindowDelegate>(content_)) {
            delegate->windowWillClose(window);
        }
        CommonViewController::windowWillClose(window);
    }

private:
    std::shared_ptr<plat::ViewController> content_;
};

class RegistryScanningWindows final : public ScanningWindows {
public:
    std::shared_ptr<plat::ViewController> getViewController(std::string_view name) override {
        // A name held by a controller that is not a LibraryViewHost gives null, just as a free
        // name does, so the library gets back only what it put in.
        const auto host = std::dynamic_pointer_cast<LibraryViewHost>(registry().getViewController(name));
        return host ? host->content() : nullptr;
    }

    bool viewController(std::string_view name, const std::shared_ptr<plat::ViewController>& controller,
                        int frameType) override {
        // The library passes plain integers for the frame and show types; they have to match the
        // values of the enums, as the casts do not check them.
        const auto type = static_cast<FrameType>(frameType);
        const auto host =
            registry().adoptViewController(std::string(name), std::make_shared<LibraryViewHost>(controller), type);
        // Being adopted is enough for a frame type without a window. For one that hosts a window,
        // the window must exist too, or the caller is told that it failed.
        return host && (!hostsWindow(type) || host->window());
    }

    void showViewController(std::string_view name, std::string_view parentName, int showType) override {
        if (const auto host = registry().getViewController(name)) {
            registry().showViewController(host, std::string(parentName), static_cast<ShowType>(showType));
        }
    }

    void closeViewController(std::string_view name) override {
        if (const auto host = registry().getViewController(name)) registry().closeViewController(host);
    }

private:
    static WindowManager& registry() { return WindowManager::shared(); }
};

}  // namespace

// Each call makes new adapters, but they hold no state, so all of them work on the same registry
// and page.
FilesServices shellFilesServices(std::function<bool()> mainFormDidLoad) {
    return {std::make_shared<MainFormLocalSongs>(), std::make_shared<RegistryScanningWindows>(),
            std::move(mainFormDidLoad)};
}
