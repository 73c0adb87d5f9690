/*
 * Sends wheel events to scroll views and reads the document offset to see whether the per-view
 * switch blocks them. The switch is set and read through free functions taking the view, and is
 * tested for staying with one view, for leaving scrolling by code alone, and for ending with the
 * view's life.
 */
#include "foundation/conveniences/ScrollSwitch.h"

#include "platform/controls/ScrollView.h"
#include "platform/view/Event.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using plat::Rect;
using plat::ScrollView;

class SwitchTestDocument : public plat::View {
public:
    using View::View;
    // With a flipped document y grows downward, so offset 0 is the top and scrolling toward the
    // end raises it.
    bool isFlipped() const override { return true; }
};

// A 1000-point document in a 300-point view leaves 700 points of travel, so the offsets used in
// the tests, up to 170, are not clamped. The view is held by a shared pointer because the switch
// needs an owner.
std::shared_ptr<ScrollView> scrollableView() {
    auto view = std::make_shared<ScrollView>(Rect{0, 0, 200, 300});
    view->setDocumentView(std::make_shared<SwitchTestDocument>(Rect{0, 0, 200, 1000}));
    return view;
}

// Scrolls 50 points toward the document's end.
void wheelDown(ScrollView& view) {
    plat::Event event;
    event.type = plat::EventType::ScrollWheel;
    event.deltaY = event.scrollingDeltaY = -50;
    event.hasPreciseScrollingDeltas = true;
    view.scrollWheel(event);
}

double offset(const ScrollView& view) { return view.documentVisibleRect().origin.y; }

}  // namespace

TEST(ScrollSwitch, ASwitchedOffWheelLeavesThatViewAloneAndCodeStillScrolls) {
    const auto off = scrollableView();
    const auto other = scrollableView();
    EXPECT_FALSE(disableScroll(*off));

    setDisableScroll(*off, true);
    EXPECT_TRUE(disableScroll(*off));
    EXPECT_FALSE(disableScroll(*other));
    wheelDown(*off);
    wheelDown(*other);
    EXPECT_EQ(offset(*off), 0);
    EXPECT_EQ(offset(*other), 50);

    off->contentView()->scrollToPoint({0, 120});
    EXPECT_EQ(offset(*off), 120);

    setDisableScroll(*off, false);
    wheelDown(*off);
    // The wheel continues from where code left the view: 120 + 50.
    EXPECT_EQ(offset(*off), 170);
}

TEST(ScrollSwitch, TheFlagGoesWithItsViewAndNeedsAnOwner) {
    // The temporary pointer is the only owner, so the view is gone when this statement ends.
    setDisableScroll(*scrollableView(), true);
    // Views made after it, wherever they lie, start with the wheel on.
    for (int i = 0; i < 8; ++i) {
        // Each view dies at the end of its round, so a later one may get the same address; a flag
        // remembered by address alone would turn up again here.
        const auto view = scrollableView();
        EXPECT_FALSE(disableScroll(*view));
        wheelDown(*view);
        EXPECT_EQ(offset(*view), 50);
    }

    // Without an owner there is nothing to attach the flag to.
    ScrollView unowned(Rect{0, 0, 200, 300});
    setDisableScroll(unowned, true);
    EXPECT_FALSE(disableScroll(unowned));
}
