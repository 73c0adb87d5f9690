#pragma once

#include "foundation/controls/DragView.h"

#include <memory>
#include <string>

class PlayViewHandler;
class PolymButton;
class PolymCheckBox;
class StatusButton;

/// The short control bar at the bottom of the now-playing page while the
/// main window is in full screen: previous, play/pause, next, like, play
/// mode and delete, kept in step with the playing song by a
/// `PlayViewHandler`. Dragging its background moves the window.
///
/// Thread contract: main thread only.
class FullView : public DragView {
public:
    explicit FullView(const plat::Rect& frame = {});
    ~FullView() override;

    // Outlets, set by whoever lays the bar out.
    std::weak_ptr<PolymButton> preButton;
    std::weak_ptr<PolymCheckBox> PlayPauseButton;
    std::weak_ptr<PolymButton> nextButton;
    std::weak_ptr<PolymCheckBox> likeButton;
    std::weak_ptr<StatusButton> modeButton;
    std::weak_ptr<PolymButton> deleteButton;

    /// Binds the outlets to the playing state.
    void awakeFromNib() override;

    const std::unique_ptr<PlayViewHandler>& viewHandler() const { return viewHandler_; }
    std::string className() const override { return "FullView"; }

private:
    std::unique_ptr<PlayViewHandler> viewHandler_;
};
