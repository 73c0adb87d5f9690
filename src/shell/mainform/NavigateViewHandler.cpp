/*
 * Filters scroll events down to a horizontal move the page can follow, then leaves the rest of the
 * gesture to plat::trackSwipeEvent, whose callback drives one arrow controller per swipe. A
 * gesture that ends far enough calls swipe, which sends the navigate command to the page's host.
 * The host is held weakly, so once it is gone swipe does nothing.
 */
#include "shell/mainform/NavigateViewHandler.h"

#include "platform/view/SwipeTracking.h"
#include "shell/commands/PageCommands.h"

#include <algorithm>
#include <cmath>

std::shared_ptr<NavigateViewHandler> NavigateViewHandler::initWithWebView(
    const std::shared_ptr<TransparentPageView>& webView, std::weak_ptr<ProgressCmdDelegate> page) {
    return std::shared_ptr<NavigateViewHandler>(new NavigateViewHandler(webView, std::move(page)));
}

void NavigateViewHandler::swipe(bool back) const {
    const auto page = page_.lock();
    if (!page) return;
    page->sendCommand(commandNumber(WebCmd::Common), commandNumber(CommonWebCmd::Navigate),
                      plat::Value{{"type", back ? "back" : "forward"}});
}

void NavigateViewHandler::handleSwipeEvent(const plat::Event& event) {
    if (event.phase == plat::kEventPhaseNone || event.phase == plat::kEventPhaseEnded) return;
    // Equal amounts count as vertical: 5 across and 5 down starts no swipe, nor does an event with
    // both deltas zero.
    if (std::fabs(event.scrollingDeltaY) >= std::fabs(event.scrollingDeltaX)) return;
    if (!plat::isSwipeTrackingFromScrollEventsEnabled()) return;
    const auto page = webView_.lock();
    if (!page) return;
    // The sign of the first accepted event fixes the direction for the whole gesture, as the
    // callback captures `back` by value.
    const bool back = event.scrollingDeltaX > 0;
    if (back ? !page->canContentGoback() : !page->canContentGoForward()) return;

    // The tracking handler owns the arrow until the gesture ends; the kit
    // may keep copies of the handler, so letting go empties the holder.
    auto holder = std::make_shared<std::shared_ptr<NavigateViewController>>(
        NavigateViewController::initWithMode(back, page->webView(), page->contentRect()));
    plat::trackSwipeEvent(event, kTrackingOptions, kDampenMin, kDampenMax,
                          [weak = weak_from_this(), holder, back](double amount, unsigned phase, bool complete) {
                              const auto self = weak.lock();
                              if (!self) return;
                              // Empty once the arrow was let go: the complete call that follows
                              // an ended one only finishes the gesture, so a swipe is sent once.
                              const auto controller = *holder;
                              if (phase == plat::kEventPhaseBegan) {
                                  self->scrollwheeling_ = true;
                                  if (controller) controller->showScrollView();
                                  return;
                              }
                              const bool ended = phase == plat::kEventPhaseEnded;
                              if (controller) {
                                  // An amount of -0.15 draws the arrow at 0.5; 0.45 gives 1.5,
                                  // which is drawn as 1 and counts as a full swipe.
                                  const double progress = std::fabs(amount) / kFullProgressAmount;
                                  controller->moveScrollView(std::clamp(progress, 0.0, 1.0), progress >= 1);
                                  if (ended && progress >= 1) self->swipe(back);
                              }
                              if (complete) self->scrollwheeling_ = false;
                              // `controller` is a copy of the pointer, so resetting the holder
                              // does not end the arrow while this call still uses it.
                              if ((complete || ended) && controller) {
                                  controller->hideScrollView();
                                  holder->reset();
                              }
                          });
}
