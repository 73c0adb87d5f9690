#pragma once

#include "engine/download/stream/RefForShared.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

namespace engine {

/// Maps the data path of every open cache stream to its holder, weakly, so
/// that a finished file moved to its target path can have its live stream
/// switched to the new file.
///
/// Thread contract: any thread; one mutex guards the map. Lock order: after
/// the engine lock, before the stream locks. The switch function of `Move`
/// runs with the mutex held and must not call the registry.
class StreamRegistry {
public:
    using Holder = stream_helper::RefForShared;
    /// Points the holder's stream at the new path; false keeps it where it is.
    using SwitchFunction = std::function<bool(Holder& holder)>;

    /// Replaces an entry of the same path.
    void Set(const std::string& path, const std::shared_ptr<Holder>& holder);
    /// Re-files the live holder of `oldPath` under `newPath` (replacing an
    /// entry there) when `switchStream` succeeds. False, with nothing moved,
    /// when there is no entry, its holder is gone (the entry is dropped) or
    /// the switch fails.
    bool Move(const std::string& oldPath, const std::string& newPath, const SwitchFunction& switchStream);
    /// Drops every entry whose holder is gone.
    void PurgeExpired();
    std::size_t Size() const;

private:
    struct Entry {
        Holder* holder = nullptr;
        std::weak_ptr<Holder> reference;
    };

    mutable std::mutex mutex_;
    std::unordered_map<std::string, Entry> entries_;
};

}  // namespace engine
