#pragma once

#include "platform/controls/Button.h"
#include "platform/graphics/Color.h"

#include <memory>
#include <optional>

namespace plat {
class TrackingArea;
}

/// A button drawn as a rounded outline; the outline and the title take the
/// colour of the state. It calls its target directly and sends nothing
/// without one.
///
/// Thread contract: main thread only.
class SimpleButton : public plat::Button {
public:
    static std::shared_ptr<SimpleButton> create(const plat::Rect& frame);
    /// The path of buttons made from an interface file: the set-up follows
    /// at `awakeFromNib`.
    SimpleButton() = default;

    // Stored without redisplay; an unset colour leaves what is drawn as it is.
    std::optional<plat::Color> normalColor, hoverColor, downColor, disableColor;
    double corner = 0;

    bool hover() const { return hover_; }
    bool down() const { return down_; }

    /// The colour of the current state: disabled, pressed, hover, normal.
    const std::optional<plat::Color>& stateColor() const;

    void draw(plat::GraphicsContext& context, const plat::Rect& dirtyRect) override;
    void updateTrackingAreas() override;
    void awakeFromNib() override { _innerInit(); }

    void mouseEntered(const plat::Event& event) override;
    void mouseExited(const plat::Event& event) override;
    void mouseDown(const plat::Event& event) override;
    void mouseUp(const plat::Event& event) override;

    std::string className() const override { return "SimpleButton"; }

private:
    explicit SimpleButton(const plat::Rect& frame) : Button(frame) {}
    void _innerInit();

    bool hover_ = false;
    bool down_ = false;
    std::shared_ptr<plat::TrackingArea> trackingArea_;
};
