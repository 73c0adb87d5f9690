/*
 * Builds the menu with three layout buttons and passes each click to the now-playing page. A
 * button sends its action string to the menu, whose constructor ties that string to a click
 * method, and the method looks the page up afresh and hands it a layout. In the other direction, a
 * subscription to the page's background mode switches the buttons on and off. That subscription
 * starts one main-queue turn after creation, so the buttons have to be wired in the same turn.
 */
#include "lyrics/float/LyricLayoutSettingView.h"

#include "foundation/controls/PolymButton.h"
#include "foundation/dispatch/ZQBlockObj.h"
#include "foundation/dispatch/ZQDispatch.h"
#include "lyrics/float/PortraitLyricActions.h"
#include "platform/app/ClassRegistry.h"
#include "platform/view/InterfaceBuilder.h"
#include "platform/view/ViewController.h"

#include <string>
#include <vector>

namespace {

std::shared_ptr<PolymButton> layoutButton(const plat::Rect& frame, const std::string& title, const std::string& action,
                                          const std::shared_ptr<plat::Responder>& target) {
    auto button = PolymButton::create(frame);
    button->normalTextColor = plat::Color::white().withAlpha(0.6);
    button->hoverTextColor = plat::Color::white();
    button->downTextColor = plat::Color::white();
    button->disableTextColor = plat::Color::white().withAlpha(0.25);
    button->setTitleText(title);
    button->setTarget(target);
    // Must equal one of the strings given to answerAction in the menu's constructor, or the click
    // finds no handler there.
    button->setAction(action);
    return button;
}

class LyricLayoutSettingInterface final : public plat::InterfaceBuilder {
public:
    explicit LyricLayoutSettingInterface(WindowManager& windows) : windows_(windows) {}
    std::vector<plat::ObjectRef> build(const plat::ObjectRef& /*owner*/) override {
        // Rows are 24 high at y 8, 38 and 68, which leaves 6 between them and 8 at both the bottom
        // and the top (68 + 24 = 92 of 100).
        auto menu = LyricLayoutSettingView::create(windows_, {0, 0, 120, 100});
        menu->name = LyricLayoutSettingView::kInterfaceName;
        auto side = layoutButton({10, 68, 100, 24}, "Side", "sideClick:", menu);
        auto centred = layoutButton({10, 38, 100, 24}, "Centred", "verClick:", menu);
        auto twoLines = layoutButton({10, 8, 100, 24}, "Two lines", "doubleClick:", menu);
        // These fields are weak and the local pointers end with this call, so the buttons have to
        // be added as subviews to live on.
        menu->buttonOfRightLyric = side;
        menu->buttonOfCenterLyric = centred;
        menu->buttonOfDoubleLyric = twoLines;
        for (const auto& button : {side, centred, twoLines}) menu->addSubview(button);
        auto controller = std::make_shared<plat::ViewController>();
        controller->setView(menu);
        return {controller};
    }

private:
    WindowManager& windows_;
};

}  // namespace

std::shared_ptr<LyricLayoutSettingView> LyricLayoutSettingView::create(WindowManager& windows,
                                                                       const plat::Rect& frame) {
    auto menu = std::shared_ptr<LyricLayoutSettingView>(new LyricLayoutSettingView(windows, frame));
    // Running this at once would let enableButtons find three empty button pointers and skip them
    // all. The weak capture lets a menu dropped before the next turn go unprepared.
    ZQDispatch::main(ZQBlockObj::blockObj([weak = std::weak_ptr<LyricLayoutSettingView>(menu)] {
        if (const auto made = weak.lock()) made->innerInit();
    }));
    return menu;
}

LyricLayoutSettingView::LyricLayoutSettingView(WindowManager& windows, const plat::Rect& frame)
    : FloatMenuView(frame), windows_(windows) {
    answerAction("sideClick:", [this](const plat::Object*) { sideClick(); });
    answerAction("verClick:", [this](const plat::Object*) { verClick(); });
    answerAction("doubleClick:", [this](const plat::Object*) { doubleClick(); });
}

void LyricLayoutSettingView::registerInterface(WindowManager& windows) {
    // The factory keeps a reference to `windows`, which must therefore outlive the registration.
    plat::ClassRegistry<plat::InterfaceBuilder>::shared().registerClass(
        kInterfaceName, [&windows] { return std::make_shared<LyricLayoutSettingInterface>(windows); });
}

void LyricLayoutSettingView::setLyricMode(PortraitLyricLayout mode) {
    // With no page present the click does nothing.
    if (const auto page = portraitLyricActions(windows_)) page->setLyricMode(mode);
}

void LyricLayoutSettingView::innerInit() {
    const auto page = portraitLyricActions(windows_);
    if (!page) return;
    // The menu owns the subscription, so a strong capture in its observer would keep the menu
    // alive through itself.
    const std::weak_ptr<LyricLayoutSettingView> weakSelf =
        std::static_pointer_cast<LyricLayoutSettingView>(shared_from_this());
    backgroundMode_ = page->portraitViewModeChanges().observe(
        plat::Observable<PortraitBackground>::kInitial | plat::Observable<PortraitBackground>::kNew,
        [weakSelf](const PortraitBackground&) {
            if (const auto me = weakSelf.lock()) me->enableButtons();
        });
}

void LyricLayoutSettingView::enableButtons() {
    // Reads the stored mode instead of the value the observer was given; a missing page counts as
    // not showing singer photos and disables the buttons.
    const auto page = portraitLyricActions(windows_);
    const bool singerPhotos = page && page->storedBackgroundType() == PortraitBackground::kSingerPhotos;
    for (const auto& button : {buttonOfRightLyric.lock(), buttonOfCenterLyric.lock(), buttonOfDoubleLyric.lock()}) {
        if (button) button->setEnabled(singerPhotos);
    }
}

void LyricLayoutSettingView::sideClick() { setLyricMode(PortraitLyricLayout::kSide); }

void LyricLayoutSettingView::verClick() { setLyricMode(PortraitLyricLayout::kCentred); }

void LyricLayoutSettingView::doubleClick() { setLyricMode(PortraitLyricLayout::kTwoLines); }
