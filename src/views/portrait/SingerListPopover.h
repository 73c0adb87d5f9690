#pragma once

#include <memory>

namespace plat {
class Popover;
class View;
}

/// The singer list of a song with several singers, in a popover beside the
/// singer line that was clicked; opening it again replaces the one shown.
///
/// Thread contract: main thread only.
class SingerListPopover {
public:
    /// Lists the current song's singers to the right of `anchor`.
    void show(const std::shared_ptr<plat::View>& anchor);
    const std::shared_ptr<plat::Popover>& popover() const { return popover_; }

private:
    std::shared_ptr<plat::Popover> popover_;
};
