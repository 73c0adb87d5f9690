/*
 * Lays out the quality picker and hands its clicks to the installed shell. viewDidLoad() reads the
 * playing and the offered qualities once, so updateQualityStatus() has to come first; a later call
 * changes the fields but moves no button.
 */
#include "mv/MvQualityController.h"

#include "foundation/controls/PolymCheckBox.h"
#include "mv/MVViewShell.h"
#include "mv/look/MvPopoverWindow.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace {

constexpr std::array<const char*, 4> kActions{"baseClick:", "highClick:", "superClick:", "blurClick:"};

}  // namespace

MvQualityController::MvQualityController() : ViewController(kInterfaceName) {
    // The enum value is the index into kActions, so the names must keep the enum's order. The
    // shell is looked up at the click, and without one the click does nothing.
    for (const MvQuality quality : kMvQualities) {
        answerAction(kActions[static_cast<std::size_t>(quality)], [quality](const plat::Object*) {
            if (auto* shell = MVViewShell::installed()) shell->changeQualityOfRegisteredPage(quality);
        });
    }
}

void MvQualityController::updateQualityStatus(MvQuality type, std::vector<MvQuality> qualities) {
    type_ = type;
    qualities_ = std::move(qualities);
}

// Null when the outlet was never set or its button is gone, so callers must check.
std::shared_ptr<PolymCheckBox> MvQualityController::buttonOf(MvQuality quality) const {
    switch (quality) {
        case MvQuality::kBase: return outlets_.baseButton.lock();
        case MvQuality::kHigh: return outlets_.highButton.lock();
        case MvQuality::kSuper: return outlets_.superButton.lock();
        case MvQuality::kBlue: return outlets_.blurButton.lock();
    }
    return nullptr;
}

void MvQualityController::viewDidLoad() {
    const auto offered = [&](MvQuality quality) {
        return std::find(qualities_.begin(), qualities_.end(), quality) != qualities_.end();
    };
    const auto base = outlets_.baseButton.lock();
    // The base button's height stands for all four, offered or not.
    const double h = base ? base->frame().height() : 0;
    const double n = static_cast<double>(qualities_.size());
    const auto& shown = view();
    plat::Rect frame = shown->frame();
    // Two offered buttons of height 24 give 24*2 + 18*2 + 22 = 106: they start at 20 and 62, the
    // last ends at 86, and 20 remains below it.
    frame.size.height = std::trunc(h * n + kButtonGap * n + kExtraHeight);
    shown->setFrame(frame);

    double y = kTopMargin;
    // The stacking follows kMvQualities, not the order of the offered list. A quality that is not
    // offered keeps its button hidden and takes no room.
    for (const MvQuality quality : kMvQualities) {
        const auto button = buttonOf(quality);
        if (!button) continue;
        const bool on = offered(quality);
        button->setEnabled(on);
        button->setState(quality == type_ ? 1 : 0);
        if (!on) continue;
        const plat::Rect old = button->frame();
        button->setFrame({old.origin.x, y, old.width(), old.height()});
        button->setHidden(false);
        y += old.height() + kButtonGap;
    }
}

void MvQualityController::viewDidAppear() { makePopoverWindowClear(*view()); }
