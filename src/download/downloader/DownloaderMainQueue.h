#pragma once

#include "foundation/dispatch/ZQDispatch.h"
#include "platform/notify/NotificationCenter.h"

#include <string>
#include <utility>

// The downloader's notifications are posted on the main queue, where their
// observers run.
inline void postOnMain(std::string name, plat::Value info) {
    ZQDispatch::main(ZQBlockObj::blockObj([name = std::move(name), info = std::move(info)] {
        plat::NotificationCenter::defaultCenter().post(name, {}, info);
    }));
}
