#pragma once

#include "library/watch/DirectoryListener.h"

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

/// Watches the folders that hold a list of files and hands the files that
/// have gone to a callback on the main queue. One manager per flag (the
/// page's folder key) for the whole run.
///
/// Threads: every operation from any thread.
class DirectoryListenerManager : public std::enable_shared_from_this<DirectoryListenerManager> {
public:
    using Callback = std::function<void(const std::vector<std::string>& paths)>;

    /// The manager for the flag, made on first use and kept for the run.
    static std::shared_ptr<DirectoryListenerManager> instanceWithFlag(const std::string& flag);

    /// `latency` is handed to the listener.
    explicit DirectoryListenerManager(std::chrono::milliseconds latency = DirectoryListener::kLatency);

    void setCallback(Callback callback);
    /// Watches the parent folders of the readable files in place of the
    /// folders watched before; the unreadable paths reach the callback
    /// together 0.1 s later, since they count as gone from the start.
    void monitorFiles(const std::vector<std::string>& paths);
    /// Stops watching the folders these paths are watched by: a folder's
    /// own path, or a file's parent folder.
    void removeFiles(const std::vector<std::string>& paths);
    void clear();

    const std::shared_ptr<DirectoryListener>& fileHandler() const { return fileHandler_; }

private:
    void notify(const std::vector<std::string>& paths) const;

    const std::shared_ptr<DirectoryListener> fileHandler_;
    mutable std::mutex mutex_;
    Callback callback_;
};
