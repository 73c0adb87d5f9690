/*
 * Lays out the short bar in code. Each button takes a slot in a row, gets its pictures, its target
 * and its action name, and then joins the bar as a subview. The bar's outlets are filled last, so
 * the caller gets a bar ready for awakeFromNib().
 */
#include "views/full/FullViewLayout.h"

#include "foundation/controls/ButtonImages.h"
#include "foundation/controls/PolymCheckBox.h"
#include "foundation/controls/StatusButton.h"
#include "views/full/FullView.h"

#include <string>

namespace {

constexpr double kFirstButtonX = 24;
constexpr double kButtonStep = 56;

/// The four state pictures "<base>", "<base>Hover", "<base>Down" and "<base>Disable".
template <class Button>
std::shared_ptr<Button> barButton(int slot, const std::string& base, const char* action, const plat::ObjectRef& owner) {
    using L = FullViewLayout;
    // Slots start 24 in and step by 56, so slot 5 spans 304 to 336 and leaves the same 24 at the
    // right of the 360 wide bar; y is (56 - 32) / 2 = 12.
    auto button =
        Button::create({kFirstButtonX + kButtonStep * slot, (L::kHeight - L::kButton) / 2, L::kButton, L::kButton});
    setButtonImages(*button, base);
    // An owner that is not a Responder casts to null, leaving the button without a target.
    button->setTarget(std::dynamic_pointer_cast<plat::Responder>(owner));
    button->setAction(action);
    return button;
}

/// A check box shows its "on" pictures under "<base>On…".
std::shared_ptr<PolymCheckBox> barCheckBox(int slot, const std::string& base, const char* action,
                                           const plat::ObjectRef& owner) {
    auto box = barButton<PolymCheckBox>(slot, base, action, owner);
    setSelectedImages(*box, base);
    return box;
}

}  // namespace

std::shared_ptr<FullView> FullViewLayout::make(const plat::ObjectRef& owner) {
    auto bar = std::make_shared<FullView>(plat::Rect{0, 0, kWidth, kHeight});
    // Centred on the page's bottom edge however the page is resized while shown.
    bar->setAutoresizingMask(plat::kViewMinXMargin | plat::kViewMaxXMargin);
    const auto mode = barButton<StatusButton>(0, "FullMode", "modeClick:", owner);
    mode->setStatusCount(kPlayModes);
    const auto pre = barButton<PolymButton>(1, "FullPre", "preClick:", owner);
    const auto play = barCheckBox(2, "FullPlay", "playClick:", owner);
    const auto next = barButton<PolymButton>(3, "FullNext", "nextClick:", owner);
    const auto like = barCheckBox(4, "FullLike", "likeClick:", owner);
    const auto remove = barButton<PolymButton>(5, "FullDelete", "deleteClick:", owner);
    // Typing the list as PolymButton lets one loop handle the three button classes. Pictures and
    // the status count are set by now, before updateImage() runs.
    for (const std::shared_ptr<PolymButton>& button :
         std::initializer_list<std::shared_ptr<PolymButton>>{mode, pre, play, next, like, remove}) {
        button->updateImage();
        bar->addSubview(button);
    }
    // The outlets are weak: the bar's subviews have to keep the buttons once these locals go.
    bar->modeButton = mode;
    bar->preButton = pre;
    bar->PlayPauseButton = play;
    bar->nextButton = next;
    bar->likeButton = like;
    bar->deleteButton = remove;
    return bar;
}
