#include "shell/about/ZQAboutWindow.h"

#include "foundation/identity/AppBundleInfo.h"
#include "shell/about/DestructionLog.h"

#include <string>

ZQAboutWindow::~ZQAboutWindow() { logDestruction(); }

void ZQAboutWindow::awakeFromNib() {
    Window::awakeFromNib();
    // Window managers name an untitled window with a placeholder of their own.
    setTitle("关于 " + std::string(AppBundleInfo::main().name));
    setStyleMask(kStyleMask);
    setContentSize(kContentSize);
    // Equal limits: the size is the window's own, not the user's.
    setMinSize(frame().size);
    setMaxSize(frame().size);
}
