#pragma once

#include "foundation/reactions/ReactionNeighbours.h"

#include <memory>

/// Reopens the desktop lyric window at start when it was open.
///
/// Thread contract: main thread.
class ConfigLyricViewProcedure {
public:
    explicit ConfigLyricViewProcedure(std::shared_ptr<ReactionNeighbours> neighbours)
        : neighbours_(std::move(neighbours)) {}

    /// Shows the window when "DesktopView"/"status" is on.
    void run() const;

private:
    const std::shared_ptr<ReactionNeighbours> neighbours_;
};
