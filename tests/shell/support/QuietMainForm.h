#pragma once

#include "platform/web/UrlProtocolRegistry.h"
#include "service/offline/ADZipURLProtocol.h"
#include "shell/mainform/MainFormController.h"
#include "shell/services/ShellServices.h"
#include "shell/startup/MainFormProcedure.h"
#include "shell/web/WebViewController.h"
#include "windows/WindowManager.h"

#include <memory>

namespace test {

// The start's other neighbours (media keys, outputs, the tray, downloads,
// updates) are not what the main form's tests and benchmarks look at.
class QuietStartupNeighbours final : public StartupNeighbours {
public:
    void listenToMediakey() override {}
    void makeOutputObservers() override {}
    std::shared_ptr<StatusBarWrapper> makeStatusBarWrapper() override { return nullptr; }
    void makeDownloader() override {}
    bool shouldCheckUpdate() override { return false; }
    void checkUpdateAutomatically() override {}
};

// Registers what the main form needs, with the page package served under
// "adzip", and opens it as the main-form procedure does at start-up.
inline std::shared_ptr<MainFormController> openQuietMainForm() {
    WebViewController::registerBuilder();
    MainFormController::registerClass();
    plat::UrlProtocolRegistry::shared().registerClass(ADZipURLProtocol::kClassName,
                                                      std::make_shared<ADZipURLProtocol>());
    QuietStartupNeighbours neighbours;
    MainFormProcedure::run(neighbours);
    return std::dynamic_pointer_cast<MainFormController>(
        WindowManager::shared().getViewController(MainFormController::kName));
}

}  // namespace test
