#pragma once

#include "platform/view/Window.h"

#include <memory>

/// The window of title-window controllers: titled and closable whatever
/// style is asked for, with only the close button showing.
///
/// Thread contract: main thread only.
class TitleWindow : public plat::Window {
public:
    static constexpr unsigned kStyleMask = plat::kWindowStyleTitled | plat::kWindowStyleClosable;

    static std::shared_ptr<TitleWindow> create(const plat::Rect& contentRect = {}) {
        return make<TitleWindow>(contentRect);
    }
    explicit TitleWindow(const plat::Rect& contentRect, unsigned /*styleMask*/ = kStyleMask)
        : Window(contentRect, kStyleMask) {}

    bool hasTitleBar() const { return true; }
    bool hasCloseBox() const { return true; }

protected:
    void windowDidInstall() override;
};
