#pragma once

#include "foundation/controls/DragView.h"

#include <memory>

namespace plat {
class ImageView;
class TextField;
}
class PlayViewHandler;
class PolymButton;
class PolymCheckBox;
class ScrollLabel;
class Slider;
class StatusButton;

/// The mini player's player part: picture, song and singer, progress and
/// the play buttons, bound to the playing state by a `PlayViewHandler`.
/// Dragging its background moves the window.
///
/// Thread contract: main thread only.
class MiniView : public DragView {
public:
    /// Layer-backed, with a black border on white.
    explicit MiniView(const plat::Rect& frame = {});
    ~MiniView() override;

    // Outlets, set by whoever lays the view out.
    std::weak_ptr<plat::ImageView> singerView;
    std::weak_ptr<ScrollLabel> songLabel;
    std::weak_ptr<plat::TextField> singerLabel;
    std::weak_ptr<Slider> progress;
    std::weak_ptr<PolymButton> preButton;
    std::weak_ptr<PolymCheckBox> playButton;
    std::weak_ptr<PolymCheckBox> likeButton;
    std::weak_ptr<PolymCheckBox> lyricButton;
    std::weak_ptr<StatusButton> playMode;
    std::weak_ptr<PolymButton> deleteButton;
    std::weak_ptr<PolymButton> restoreButton;

    /// Puts "userpic" in the picture before binding the controls: the
    /// binding keeps the picture it finds as the one to show without a song.
    void awakeFromNib() override;

    /// Mode 0 hides restore and disables the lyric button; the value is not kept.
    void setMode(unsigned mode);
    bool isLiked() const { return isLiked_; }
    void setIsLiked(bool liked);

    const std::unique_ptr<PlayViewHandler>& viewHandler() const { return viewHandler_; }
    std::string className() const override { return "MiniView"; }

private:
    std::unique_ptr<PlayViewHandler> viewHandler_;
    bool isLiked_ = false;
};
