#pragma once

/// The position to come back to once a new quality of the same video is
/// ready, kept from the moment the switch was asked for.
///
/// Thread contract: main thread only.
class MvQualitySwitch {
public:
    void resetSwitch() {
        switchQuality_ = false;
        position_ = 0;
    }
    /// Position in ms; marks a switch as pending.
    void setSwitchPosition(double position) {
        position_ = position;
        switchQuality_ = true;
    }
    double getPosition() const { return position_; }
    bool isSwitchQuality() const { return switchQuality_; }

private:
    bool switchQuality_ = false;
    double position_ = 0;
};
