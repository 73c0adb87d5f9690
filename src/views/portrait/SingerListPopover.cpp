/*
 * Shows the singers of the song it was given in a popover beside a view. Each call builds a new
 * list from the interface, takes the singers under the song's lock, shows the popover and only
 * then closes the previous one.
 */
#include "views/portrait/SingerListPopover.h"

#include "platform/view/InterfaceBuilder.h"
#include "platform/view/Popover.h"
#include "platform/view/ViewController.h"
#include "platform/view/Window.h"
#include "player/playback/PlayingInfo.h"
#include "views/portrait/SingerSelectView.h"

#include <mutex>
#include <utility>

namespace {

constexpr double kSingerListAlpha = 0.73;
constexpr int kSingerListAnimation = 1;

}  // namespace

// `anchor` must not be null. If the list's interface can't be loaded, nothing changes and a list
// already open stays.
void SingerListPopover::show(const std::shared_ptr<plat::View>& anchor) {
    const auto content = plat::instantiateFromInterface<plat::ViewController>(SingerSelectView::kInterfaceName);
    if (!content) return;
    plat::Array singers;
    {
        const std::lock_guard lock(*song_);
        singers = song_->singers;
    }
    auto popover = std::make_shared<plat::Popover>();
    if (const auto list = std::dynamic_pointer_cast<SingerSelectView>(content->view())) {
        // The popover holds the list through its content, so a strong pointer here would be a
        // cycle and neither would be freed.
        list->closePopover = [shown = std::weak_ptr<plat::Popover>(popover)] {
            if (const auto open = shown.lock()) open->close();
        };
        list->setSingers(singers);
    }
    popover->setContentViewController(content);
    popover->setClosesWhenEscapePressed(true);
    popover->setClosesWhenPopoverResignsKey(true);
    popover->setClosesWhenApplicationResignsActive(true);
    popover->setAnimationType(kSingerListAnimation);
    popover->setBorderWidth(0);
    popover->setColor(plat::Color::black().withAlpha(kSingerListAlpha));
    popover->show(anchor->bounds(), anchor, plat::PopoverDirection::Right);
    // Read after `show`, and skipped when there is no window.
    if (const auto& shownIn = popover->window()) {
        shownIn->setOpaque(false);
        shownIn->setBackgroundColor(plat::Color::clear());
    }
    if (popover_) popover_->close();
    popover_ = std::move(popover);
}
