#pragma once

#include "platform/files/FileDescriptor.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace plat {

/// Watches a folder and everything below it with inotify and reports the
/// folders in which something changed (created, deleted, renamed, written,
/// attributes), not the single files. Changes are gathered from the first one
/// on for `latency`, then handed over at once, each folder once, in the order
/// first seen. When the kernel's queue overflows the tree is watched afresh
/// and the root is reported. The root itself being removed or renamed reports
/// the root.
///
/// Threads: create, `start`, `stop` and destroy on the main thread; the
/// callback runs on the main run loop, never after `stop`. One watcher thread
/// per started stream, stopped and joined by `stop` and the destructor.
class FileEventStream {
public:
    using Callback = std::function<void(const std::vector<std::string>& folders)>;

    FileEventStream(std::filesystem::path root, std::chrono::milliseconds latency, Callback callback);
    ~FileEventStream();
    FileEventStream(const FileEventStream&) = delete;
    FileEventStream& operator=(const FileEventStream&) = delete;

    /// False when inotify is unavailable, the root cannot be watched, or the
    /// stream was stopped (a stopped stream stays stopped).
    bool start();
    void stop();

private:
    void watchTree(const std::filesystem::path& folder);
    void run();
    void readEvents(std::vector<std::string>& changed);
    void deliver(std::vector<std::string> folders);

    const std::filesystem::path root_;
    const std::chrono::milliseconds latency_;
    // Shared with deliveries queued on the main loop, which skip the call once
    // the stream has let go of it.
    std::shared_ptr<Callback> callback_;
    FileDescriptor inotify_;
    FileDescriptor stopEvent_;
    std::unordered_map<int, std::filesystem::path> folders_;  // watch descriptor → folder; watcher thread only
    std::thread thread_;
};

}  // namespace plat
