#pragma once

#include "library/LibraryServices.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/subscription/Subscription.h"
#include "platform/value/Value.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <vector>

/// Collects the files opened with the application or dropped on its window
/// and hands them to the page as local songs at the first idle moment of the
/// main loop once the main form has loaded.
///
/// Thread contract: every operation from any thread. The waiting files live
/// on the serial queue "OpenFileWithPlimoManager"; `handle` runs when the
/// main loop's idle notification arrives, off the main thread, and sends the
/// batch to the page on the main queue.
class OpenFileWithPlimoManager final : public OpenedFiles,
                                       public std::enable_shared_from_this<OpenFileWithPlimoManager> {
public:
    static const std::shared_ptr<OpenFileWithPlimoManager>& shared();
    /// A collector that listens for the idle notification from now on.
    static std::shared_ptr<OpenFileWithPlimoManager> make();

    void addURL(const std::filesystem::path& file, int openType) override;
    void addURLs(const std::vector<std::filesystem::path>& files, int openType) override;

    /// Sends the waiting files as one batch, with the latest open type; does
    /// nothing while none wait or the main form has not loaded.
    void handle();

    /// The song-information dictionary of a file, with its content hash.
    static plat::Value getSongInfoWithFilePath(const std::filesystem::path& file);
    /// The same, with the hash only when `needHash`. Reads the file's tags
    /// and, when hashing, all its bytes: call it off the main thread.
    static plat::Value getSongInfoWithFilePath(const std::filesystem::path& file, bool needHash);

    OpenFileWithPlimoManager();

private:
    void registerForIdle();
    void sendWaitingFiles();

    const std::shared_ptr<plat::DispatchQueue> queue_;
    std::atomic<std::uint64_t> localFileOpenType_{0};
    // Touched only on queue_.
    std::vector<std::filesystem::path> URLsNeedToOpen_;
    std::mutex subscriptionMutex_;
    plat::Subscription idleSubscription_;
};
