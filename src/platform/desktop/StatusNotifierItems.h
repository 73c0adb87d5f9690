#pragma once

#include "platform/glib/GLibLoopSource.h"

#include <map>
#include <memory>

namespace plat {

class RunLoopObserver;
class StatusItem;
class StatusNotifierItem;

/// Shows every status item that has a view in the desktop's tray, as a
/// `StatusNotifierItem` of its own, while this lives: before the main loop
/// waits it publishes the new items, takes the removed ones off the bus and
/// lets the others signal what changed.
///
/// Thread contract: made, used and destroyed on the main thread.
class StatusNotifierItems {
public:
    StatusNotifierItems();
    ~StatusNotifierItems();
    StatusNotifierItems(const StatusNotifierItems&) = delete;
    StatusNotifierItems& operator=(const StatusNotifierItems&) = delete;

    /// The item published for `item`; nullptr when it is not on the bus.
    const StatusNotifierItem* published(const StatusItem& item) const;

private:
    void refresh();

    GLibLoopSource loop_;
    std::shared_ptr<RunLoopObserver> refresher_;
    struct Entry {
        std::weak_ptr<StatusItem> item;
        /// Nothing when the bus refused it; not tried again for this item.
        std::unique_ptr<StatusNotifierItem> published;
    };
    std::map<const StatusItem*, Entry> items_;
    int published_ = 0;
};

}  // namespace plat
