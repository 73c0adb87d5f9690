#pragma once

#include "platform/dispatch/DispatchQueue.h"
#include "platform/notify/NotificationCenter.h"
#include "platform/runloop/RunLoop.h"
#include "service/ack/HashAckService.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace test {

/// The download lists announced by the host-list service's handler, and
/// whether each came on the main thread.
class DownloadListAnnouncements {
public:
    DownloadListAnnouncements()
        : subscription_(plat::NotificationCenter::defaultCenter().addObserver(
              kAckServiceCenterNotificationDownloadListDidResponse, [this](const plat::Notification& notification) {
                  onMainThread = onMainThread && plat::RunLoop::isMainThread();
                  lists.push_back(notification.userInfo["downloadIPList"].toString());
              })) {}

    /// Everything announced before now: the main queue runs in order, so
    /// once a marker queued after the posts has run, they have too.
    const std::vector<std::string>& settle() {
        bool marked = false;
        plat::DispatchQueue::main()->async([&marked] { marked = true; });
        EXPECT_TRUE(plat::RunLoop::main().runUntil([&] { return marked; }));
        return lists;
    }

    std::vector<std::string> lists;
    bool onMainThread = true;

private:
    plat::Subscription subscription_;
};

}  // namespace test
