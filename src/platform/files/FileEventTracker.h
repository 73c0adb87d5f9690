#pragma once

#include "platform/files/FileEvent.h"

#include <sys/inotify.h>

#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace plat {

/// The file-level side of `FileEventStream`: keeps the inotify watches over
/// a few folder trees, turns raw events into `FileEvent`s and gathers them
/// into a batch. It remembers the entries of every watched folder, so that
/// after a queue overflow every entry that has gone meanwhile can still be
/// reported as removed.
///
/// Threads: one at a time (the stream's watcher thread).
class FileEventTracker {
public:
    /// `inotify` stays the caller's; ids continue after `lastId`.
    FileEventTracker(int inotify, std::vector<std::filesystem::path> roots, std::uint64_t lastId);

    /// Watches every root with everything below it; false when not one
    /// folder could be watched.
    bool watchAll();
    /// One raw event; `name` is the entry's name inside the watched folder.
    void handle(const inotify_event& event, std::string_view name);

    bool hasPending() const { return !pending_.empty(); }
    /// The batch gathered so far, with its ids; the tracker starts a new one.
    std::vector<FileEvent> takeBatch();

private:
    struct Folder {
        std::filesystem::path path;
        std::set<std::string> entries;
    };
    struct Pending {
        std::string path;
        std::uint32_t flags = 0;
        std::uint32_t moveCookie = 0;  // of the old half of a move; 0 otherwise
    };

    void watchTree(const std::filesystem::path& folder, bool reportEntries);
    void forgetTree(const std::filesystem::path& folder);
    void overflow();
    void add(std::string path, std::uint32_t flags, std::uint32_t moveCookie = 0);
    void addMoveTarget(std::string path, std::uint32_t cookie);

    const int inotify_;
    const std::vector<std::filesystem::path> roots_;
    std::uint64_t lastId_;
    std::unordered_map<int, Folder> folders_;  // watch descriptor → folder
    std::vector<Pending> pending_;
};

}  // namespace plat
