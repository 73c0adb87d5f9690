#pragma once

/// The progress bar that the mini-player binding drives, in seconds. The
/// views' slider implements it; the player sits below the views.
class PlayProgressControl {
public:
    virtual ~PlayProgressControl() = default;
    virtual void setMax(double seconds) = 0;
    virtual void setMin(double seconds) = 0;
    virtual void setCurrent(double seconds) = 0;
};
