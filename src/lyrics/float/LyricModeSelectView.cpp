/*
 * Builds a two-button menu that switches the now-playing page's background. Each button's action
 * string reaches a click method through the constructor's answerAction table, and that method sets
 * the mode on whichever page is registered at that moment. The menu keeps no state about the
 * current mode.
 */
#include "lyrics/float/LyricModeSelectView.h"

#include "foundation/controls/PolymButton.h"
#include "lyrics/float/PortraitLyricActions.h"
#include "platform/app/ClassRegistry.h"
#include "platform/view/InterfaceBuilder.h"
#include "platform/view/ViewController.h"

namespace {

std::shared_ptr<PolymButton> titledButton(const plat::Rect& frame, const std::string& title, const std::string& action,
                                          const std::shared_ptr<plat::Responder>& target) {
    auto button = PolymButton::create(frame);
    button->normalTextColor = plat::Color::white().withAlpha(0.6);
    button->hoverTextColor = plat::Color::white();
    button->downTextColor = plat::Color::white();
    button->setTitleText(title);
    button->setTarget(target);
    // Has to match a string answered in the constructor below.
    button->setAction(action);
    return button;
}

class LyricModeSelectInterface final : public plat::InterfaceBuilder {
public:
    explicit LyricModeSelectInterface(WindowManager& windows) : windows_(windows) {}
    std::vector<plat::ObjectRef> build(const plat::ObjectRef& /*owner*/) override {
        // The two 24-high rows at y 8 and 40 leave 8 below, between and above them: 8 + 24 + 8 +
        // 24 + 8 = 72. No deferred set-up is needed here, since the menu observes nothing.
        auto menu = std::make_shared<LyricModeSelectView>(windows_, plat::Rect{0, 0, 120, 72});
        menu->name = LyricModeSelectView::kInterfaceName;
        menu->addSubview(titledButton({10, 40, 100, 24}, "Singer photos", "singerModeClick:", menu));
        menu->addSubview(titledButton({10, 8, 100, 24}, "Album picture", "albumModeClick:", menu));
        auto controller = std::make_shared<plat::ViewController>();
        controller->setView(menu);
        return {controller};
    }

private:
    WindowManager& windows_;
};

}  // namespace

LyricModeSelectView::LyricModeSelectView(WindowManager& windows, const plat::Rect& frame)
    : FloatMenuView(frame), windows_(windows) {
    answerAction("singerModeClick:", [this](const plat::Object*) { singerModeClick(); });
    answerAction("albumModeClick:", [this](const plat::Object*) { albumModeClick(); });
}

void LyricModeSelectView::registerInterface(WindowManager& windows) {
    // `windows` is captured by reference and passed on to every menu built, so it must outlive
    // both the registration and those menus.
    plat::ClassRegistry<plat::InterfaceBuilder>::shared().registerClass(
        kInterfaceName, [&windows] { return std::make_shared<LyricModeSelectInterface>(windows); });
}

void LyricModeSelectView::setPortraitViewMode(PortraitBackground mode) {
    // Without a page the choice is dropped, not remembered for later.
    if (const auto page = portraitLyricActions(windows_)) page->setPortraitViewMode(mode);
}

void LyricModeSelectView::singerModeClick() { setPortraitViewMode(PortraitBackground::kSingerPhotos); }

void LyricModeSelectView::albumModeClick() { setPortraitViewMode(PortraitBackground::kAlbum); }
