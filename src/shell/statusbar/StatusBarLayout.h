#pragma once

#include <memory>

namespace plat {
class View;
}
class LyricView;
class PolymButton;
class PolymCheckBox;
class StatusBarLogoButton;
class ZQNSObjectNibInterface;
struct ViewContext;

/// The menu-bar item's view tree as its interface lays it out, at the full
/// width: the logo at the left, then the control area with the one-line
/// lyric and the buttons previous, play, next, like and delete.
struct StatusBarLayout {
    static constexpr double kFullWidth = 355;
    static constexpr double kSimpleWidth = 37;
    static constexpr double kHeight = 22;

    std::shared_ptr<plat::View> view;
    std::shared_ptr<StatusBarLogoButton> logoBtn;
    std::shared_ptr<plat::View> controlArea;
    std::shared_ptr<LyricView> lyricV;
    std::shared_ptr<PolymButton> preBtn;
    std::shared_ptr<PolymCheckBox> playBtn;
    std::shared_ptr<PolymButton> nextBtn;
    std::shared_ptr<PolymCheckBox> likeBtn;
    std::shared_ptr<PolymButton> deleteBtn;

    /// The tree, its buttons made as an interface file makes them and naming
    /// `nib` to hear that they were loaded; the lyric works with `context`.
    static StatusBarLayout make(const std::shared_ptr<ZQNSObjectNibInterface>& nib, const ViewContext& context);
    /// What loading the interface file does once its objects are in place:
    /// every button awakes and calls back.
    void awake() const;
};
