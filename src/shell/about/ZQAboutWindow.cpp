#include "shell/about/ZQAboutWindow.h"

#include "shell/about/DestructionLog.h"

ZQAboutWindow::~ZQAboutWindow() { logDestruction(); }

void ZQAboutWindow::awakeFromNib() {
    Window::awakeFromNib();
    setTitle("");
    setStyleMask(kStyleMask);
    setContentSize(kContentSize);
    // Equal limits: the size is the window's own, not the user's.
    setMinSize(frame().size);
    setMaxSize(frame().size);
}
