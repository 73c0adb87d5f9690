#pragma once

#include "engine/net/common/ThreadWrapper.h"
#include "platform/files/FileSpan.h"

#include <condition_variable>
#include <mutex>

namespace engine {

/// Syncs a data file on a thread of its own while the download goes on, so
/// that the sync a flush must wait for finds little left to make durable: a
/// disk may take a tenth of a second for what a fast download writes between
/// two flushes. A failed sync is kept for the next flush to report, since
/// the system reports a lost write only once, to whichever sync comes first.
///
/// Thread contract: any thread may request a sync and take the error. The
/// thread starts with the first request; the destructor stops and joins it,
/// after the sync under way, if any, has ended.
class BackgroundSync {
public:
    BackgroundSync() = default;
    ~BackgroundSync();
    BackgroundSync(const BackgroundSync&) = delete;
    BackgroundSync& operator=(const BackgroundSync&) = delete;

    /// Syncs `file` as soon as the sync under way, if any, has ended; a
    /// request that is still waiting is replaced.
    void Request(plat::SharedFileDescriptor file);
    /// Waits for the sync under way, if any, then gives the system error of
    /// the first sync that failed since the last call; 0 when none did. A
    /// flush calls it after its own sync: the two share the descriptor, so
    /// a lost write is reported to whichever of them asks first.
    int Settle();

private:
    void Run();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable settled_;
    plat::SharedFileDescriptor pending_;
    int error_ = 0;
    bool started_ = false;
    bool running_ = false;
    bool stopping_ = false;
    // Last: joined before the members it uses go.
    common::ThreadWrapper thread_{"DownSync"};
};

}  // namespace engine
