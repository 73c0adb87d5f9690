#pragma once

#include "platform/controls/Button.h"

/// A standard button that ignores presses while its state is on.
///
/// Thread contract: main thread only.
class ManualButton : public plat::Button {
public:
    using plat::Button::Button;

    void mouseDown(const plat::Event& event) override;
    /// The kit tracks a press through its release, so the release of an
    /// ignored press is ignored too: it would otherwise click.
    void mouseUp(const plat::Event& event) override;
    // Spelt as interface files name the class.
    std::string className() const override { return "ManaualButton"; }

private:
    bool pressTaken_ = false;
};
