#pragma once

#include <memory>
#include <utility>

namespace plat {
class Popover;
class View;
}
class PlayingInfo;

/// The singer list of a song with several singers, in a popover beside the
/// singer line that was clicked; opening it again replaces the one shown.
///
/// Thread contract: main thread only.
class SingerListPopover {
public:
    explicit SingerListPopover(std::shared_ptr<PlayingInfo> song) : song_(std::move(song)) {}

    /// Lists the singers of `song`, the current song, to the right of `anchor`.
    void show(const std::shared_ptr<plat::View>& anchor);
    const std::shared_ptr<plat::Popover>& popover() const { return popover_; }

private:
    const std::shared_ptr<PlayingInfo> song_;
    std::shared_ptr<plat::Popover> popover_;
};
