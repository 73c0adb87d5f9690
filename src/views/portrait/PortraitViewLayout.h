#pragma once

#include <memory>

class PortraitView;
class PortraitViewController;

/// The now-playing page's interface: the view tree with its controls and
/// pictures, the outlets of the page and of its controller, and the
/// buttons sending their actions. The overlay that carries the picture is
/// subview 0; the lyric view goes directly above it.
struct PortraitViewLayout {
    static constexpr double kWidth = 1000;
    static constexpr double kHeight = 690;
    /// The song name's line, tall enough for the descenders of its 20-point
    /// title, and what it adds to the title blocks over a 21-point line.
    static constexpr double kSongNameHeight = 26;
    static constexpr double kSongNameRoom = kSongNameHeight - 21;

    static std::shared_ptr<PortraitView> make(PortraitViewController& owner);
};
