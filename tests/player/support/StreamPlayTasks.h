#pragma once

#include "player/playback/PlayTaskSource.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace test {

/// The download management's play tasks over real cache streams. A readable
/// path answers at once, on the calling thread, with a read-only stream of
/// the file. A song added with `addRemote` answers when the test calls
/// `answer`, from a thread of its own, with a stream into a cache file that a
/// writer thread fills from the song's bytes. Requests without a hash and a
/// path, or without an extension, are refused, as the download management
/// refuses them.
///
/// Threads: any. The destructor joins every thread it started.
class StreamPlayTasks final : public PlayTaskSource {
public:
    explicit StreamPlayTasks(std::filesystem::path cacheFolder);
    ~StreamPlayTasks() override;
    StreamPlayTasks(const StreamPlayTasks&) = delete;
    StreamPlayTasks& operator=(const StreamPlayTasks&) = delete;

    /// A song that must be fetched: its bytes are those of `song`.
    void addRemote(const std::string& hash, const std::filesystem::path& song);
    /// Answers the pending request for the hash from another thread and
    /// returns once the answer has been handled; the writer goes on filling.
    /// False when no request for it is pending.
    bool answer(const std::string& hash);

    bool startPlayTaskWithHash(const PlayTaskRequest& request, CompleteHandler completeHandler) override;
    void stopPreviousPlayingTask() override { ++stops; }

    /// Every request, refused ones included.
    std::vector<PlayTaskRequest> requests() const;
    /// The streams handed to completions, in order.
    std::vector<const void*> answered() const;

    std::atomic<int> stops{0};

private:
    std::filesystem::path cacheFolder_;
    mutable std::mutex mutex_;
    std::map<std::string, std::filesystem::path> remote_;
    std::map<std::string, CompleteHandler> pending_;
    std::vector<PlayTaskRequest> requests_;
    std::vector<const void*> answered_;
    std::vector<std::thread> writers_;
};

}  // namespace test
