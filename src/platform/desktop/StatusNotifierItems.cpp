/*
 * Keeps the published tray items in step with the status bar. An observer on the main run loop
 * runs a refresh pass before the loop waits; the pass first drops entries that no longer belong in
 * the tray, then publishes new items and lets the published ones signal their changes. Entries are
 * keyed by item address, and the weak pointer in each tells whether that address still means the
 * same item.
 */
#include "platform/desktop/StatusNotifierItems.h"

#include "platform/desktop/StatusNotifierItem.h"
#include "platform/runloop/RunLoop.h"
#include "platform/runloop/RunLoopObserver.h"
#include "platform/system/SystemLog.h"
#include "platform/view/StatusBar.h"

#include <algorithm>

namespace plat {

StatusNotifierItems::StatusNotifierItems() {
    // Before the display cycle (order 0), which clears the marks the icon
    // check reads.
    refresher_ = std::make_shared<RunLoopObserver>(kRunLoopBeforeWaiting, true, -2,
                                                   [this](RunLoopObserver&, RunLoopActivity) { refresh(); });
    RunLoop::main().addObserver(refresher_, RunLoopMode::Default);
    RunLoop::main().addObserver(refresher_, RunLoopMode::EventTracking);
}

StatusNotifierItems::~StatusNotifierItems() {
    // The observer's callback holds a bare `this`, so it is made invalid before the members go
    // away.
    refresher_->invalidate();
    RunLoop::main().removeObserver(refresher_, RunLoopMode::Default);
    RunLoop::main().removeObserver(refresher_, RunLoopMode::EventTracking);
}

const StatusNotifierItem* StatusNotifierItems::published(const StatusItem& item) const {
    const auto it = items_.find(&item);
    return it == items_.end() ? nullptr : it->second.published.get();
}

void StatusNotifierItems::refresh() {
    const auto& shown = StatusBar::systemStatusBar().items();
    // Gone from the bar, or without a view: off the bus. The same address
    // may hold a new item once the old one is gone.
    std::erase_if(items_, [&](const auto& entry) {
        const auto live = entry.second.item.lock();
        return !live || !live->view() || std::find(shown.begin(), shown.end(), live) == shown.end();
    });
    for (const auto& item : shown) {
        if (!item->view()) continue;
        // An existing entry is left as it is, so an item is published once. The erase has to come
        // first for a reused address to count as new here.
        const auto [at, added] = items_.try_emplace(item.get());
        Entry& entry = at->second;
        if (added) {
            std::string why;
            entry.item = item;
            // Numbers start at 1 and are not handed out again; a failed attempt uses one up too.
            entry.published = StatusNotifierItem::publish(item, ++published_, why);
            if (!entry.published) {
                static bool said = false;
                if (!std::exchange(said, true)) systemLog("tray: the status item cannot go on the session bus: " + why);
            }
        }
        if (entry.published) entry.published->refresh();
    }
}

}  // namespace plat
