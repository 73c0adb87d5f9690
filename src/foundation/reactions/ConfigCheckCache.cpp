/*
 * Compares the cache folders' size with the configured limit and tells the page once it is
 * reached. Control hops from the calling thread to the main queue for the settings, to the global
 * queue for the measuring, and back to the main queue for the message; each hop is synchronous, so
 * the captured locals outlive the blocks.
 */
#include "foundation/reactions/ConfigCheckCache.h"

#include "foundation/LogHelper.h"
#include "foundation/folders/DirectoryManager.h"
#include "foundation/hub/AppNotifyCenter.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/runloop/RunLoop.h"

#include <cstdint>
#include <utility>

namespace {

constexpr const char* kConfigCheckCacheLogModule = "ConfigCheckCache";
constexpr std::int64_t kAutoCacheLimit = 1024;

}  // namespace

void ConfigCheckCache::run() const {
    if (plat::RunLoop::isMainThread()) {
        PLIMO_LOG_ERROR(kConfigCheckCacheLogModule,
                        "started on the main thread, which it waits for: cache not checked");
        return;
    }
    const auto main = plat::DispatchQueue::main();
    std::int64_t limit = 0;
    // The hub is the main thread's.
    main->sync([&limit] {
        const auto& hub = AppNotifyCenter::shared();
        limit = hub.dataForSection("Download", "AutoCache").toBool()
                    ? kAutoCacheLimit
                    : hub.dataForSection("Download", "CacheSize").toInt();
    });
    std::uint64_t size = 0;
    plat::DispatchQueue::global()->sync([&size] {
        size = DirectoryManager::folderSizeAtPathsName({"Songs", "Lyric", "Portrait"});
    });
    // Reaching the limit counts: at 1024, a size of 1023 returns and 1024 notifies. cmp_less
    // compares the signed limit with the unsigned size by value.
    if (std::cmp_less(size, limit)) return;
    main->sync([this, size] { neighbours_->maxSizeCache(size); });
}
