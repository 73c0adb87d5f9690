/*
 * Builds the item's view tree in code and wakes its buttons in a separate step. make() sets the
 * frames, gives each button its callback target and nests the views. awake() works on the pointers
 * make() filled, so it has to come second.
 */
#include "shell/statusbar/StatusBarLayout.h"

#include "foundation/controls/PolymCheckBox.h"
#include "lyrics/view/LyricView.h"
#include "platform/view/View.h"
#include "shell/statusbar/StatusBarLogoButton.h"

#include <initializer_list>

namespace {

constexpr double kButton = 20;
// (22 - 20) / 2 leaves 1 point above and below a button.
constexpr double kButtonY = (StatusBarLayout::kHeight - kButton) / 2;
// The logo sits in the middle of the simple mode's width.
constexpr double kLogoX = (StatusBarLayout::kSimpleWidth - StatusBarLayout::kHeight) / 2;

template <class Button>
std::shared_ptr<Button> nibButton(const plat::Rect& frame, const std::shared_ptr<ZQNSObjectNibInterface>& nib) {
    auto button = std::make_shared<Button>();
    button->setFrame(frame);
    // Set before awake() runs, because the button calls this target back when it awakes.
    button->zqNibInterface = nib;
    return button;
}

}  // namespace

StatusBarLayout StatusBarLayout::make(const std::shared_ptr<ZQNSObjectNibInterface>& nib, const ViewContext& context) {
    StatusBarLayout layout;
    layout.view = std::make_shared<plat::View>(plat::Rect{0, 0, kFullWidth, kHeight});
    layout.logoBtn = nibButton<StatusBarLogoButton>({kLogoX, 0, kHeight, kHeight}, nib);
    // Begins where the simple width ends, at x 37, and is 355 - 37 = 318 wide. The frames of the
    // lyric and the buttons count from this view's own left edge.
    layout.controlArea = std::make_shared<plat::View>(plat::Rect{kSimpleWidth, 0, kFullWidth - kSimpleWidth, kHeight});
    layout.lyricV = LyricView::create({0, 0, 200, kHeight}, context);
    double x = 204;
    // Each call moves x on by 22, so the order of the calls below is the order on screen: 204,
    // 226, 248, 270 and 292. The last button ends at 312, within the area's 318.
    const auto next = [&x] {
        const plat::Rect frame{x, kButtonY, kButton, kButton};
        x += kButton + 2;
        return frame;
    };
    layout.preBtn = nibButton<PolymButton>(next(), nib);
    layout.playBtn = nibButton<PolymCheckBox>(next(), nib);
    layout.nextBtn = nibButton<PolymButton>(next(), nib);
    layout.likeBtn = nibButton<PolymCheckBox>(next(), nib);
    layout.deleteBtn = nibButton<PolymButton>(next(), nib);

    layout.controlArea->addSubview(layout.lyricV);
    for (const std::shared_ptr<plat::View>& button : std::initializer_list<std::shared_ptr<plat::View>>{
             layout.preBtn, layout.playBtn, layout.nextBtn, layout.likeBtn, layout.deleteBtn}) {
        layout.controlArea->addSubview(button);
    }
    layout.view->addSubview(layout.logoBtn);
    layout.view->addSubview(layout.controlArea);
    return layout;
}

void StatusBarLayout::awake() const {
    // Needs a layout from make(): in a default-constructed one these pointers are null.
    for (PolymButton* button : std::initializer_list<PolymButton*>{logoBtn.get(), preBtn.get(), playBtn.get(),
                                                                   nextBtn.get(), likeBtn.get(), deleteBtn.get()}) {
        button->awakeFromNib();
    }
}
