#include "shell/OpenFilesController.h"

#include "library/files/FilesServices.h"
#include "library/files/SelectFile.h"
#include "platform/app/ClassRegistry.h"
#include "platform/dispatch/DispatchQueue.h"
#include "windows/NativeControllerClass.h"

#include <string>

namespace {

constexpr const char* kPrompt = "确定";
// The user's Music folder; its files are bookmarked as they are added.
constexpr std::int64_t kStartInMusic = 1;
// Told to the page as "rightKey", as files opened with the program are.
constexpr int kOpenType = 0;

class OpenFilesControllerClass final : public NativeControllerClass {
public:
    std::shared_ptr<CommonViewController> getController() override {
        static const auto controller = std::make_shared<OpenFilesController>();
        return controller;
    }
};

}  // namespace

void OpenFilesController::registerClass() {
    plat::ClassRegistry<NativeControllerClass>::shared().registerClass<OpenFilesControllerClass>(std::string(kName) +
                                                                                                 "Controller");
}

void OpenFilesController::showWithHandler(std::function<void()> handler) {
    SelectFile::shared()->selectWithTitle(kPrompt, kStartInMusic, false, [](const plat::Array& songs) {
        // A scan cancelled before it found anything adds nothing.
        if (songs.empty()) return;
        plat::DispatchQueue::main()->async([songs] {
            if (const auto page = filesServices().page) page->playLocalFiles(songs, kOpenType);
        });
    });
    if (handler) handler();
}
