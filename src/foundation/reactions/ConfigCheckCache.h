#pragma once

#include "foundation/reactions/ReactionNeighbours.h"

#include <memory>

/// Tells the page when the cache folders ("Songs", "Lyric", "Portrait") have
/// reached their limit: 1024 MiB with "Download"/"AutoCache" on, else
/// "Download"/"CacheSize".
///
/// Thread contract: any thread but the main one. It reads the settings and
/// tells the page on the main thread and waits for both, so started on the
/// main thread it would wait for itself: there it logs an error and returns.
class ConfigCheckCache {
public:
    explicit ConfigCheckCache(std::shared_ptr<ReactionNeighbours> neighbours) : neighbours_(std::move(neighbours)) {}

    void run() const;

private:
    const std::shared_ptr<ReactionNeighbours> neighbours_;
};
