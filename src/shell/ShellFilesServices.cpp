#include "shell/ShellFilesServices.h"

#include "shell/commands/PlayWebCmdHandler.h"
#include "platform/view/View.h"
#include "platform/view/ViewController.h"
#include "platform/view/Window.h"

#include <map>
#include <string>
#include <utility>

namespace {

class MainFormLocalSongs final : public LocalSongsPage {
public:
    void playLocalFiles(const plat::Array& songs, int openType) override {
        PlayWebCmdHandler::playLocalFiles(plat::Value(songs), openType);
    }
};

class PlainWindows final : public ScanningWindows {
public:
    std::shared_ptr<plat::ViewController> getViewController(std::string_view name) override {
        const auto found = windows_.find(std::string(name));
        return found == windows_.end() ? nullptr : found->second->contentViewController();
    }

    bool viewController(std::string_view name, const std::shared_ptr<plat::ViewController>& controller,
                        int /*frameType*/) override {
        auto window = plat::Window::create(controller->view()->frame(),
                                           plat::kWindowStyleTitled | plat::kWindowStyleClosable);
        window->setContentViewController(controller);
        windows_[std::string(name)] = std::move(window);
        return true;
    }

    void showViewController(const std::shared_ptr<plat::ViewController>& controller, std::string_view /*parentName*/,
                            int /*showType*/) override {
        if (const auto window = controller->view()->window()) {
            window->center();
            window->makeKeyAndOrderFront();
        }
    }

    void closeViewController(const std::shared_ptr<plat::ViewController>& controller) override {
        for (auto it = windows_.begin(); it != windows_.end(); ++it) {
            if (it->second->contentViewController() != controller) continue;
            const auto window = std::move(it->second);
            windows_.erase(it);
            window->close();
            return;
        }
    }

private:
    std::map<std::string, std::shared_ptr<plat::Window>> windows_;
};

}  // namespace

FilesServices shellFilesServices(std::function<bool()> mainFormDidLoad) {
    return {std::make_shared<MainFormLocalSongs>(), std::make_shared<PlainWindows>(), std::move(mainFormDidLoad)};
}
