#pragma once

#include "platform/controls/Button.h"
#include "platform/graphics/AttributedString.h"
#include "platform/graphics/Color.h"

#include <map>
#include <memory>
#include <string>

namespace plat {
class TrackingArea;
}

/// A push button whose title, attributed title, border colour and
/// background colour are kept per control state and put on its layer. It
/// tracks the pointer itself: hover, press and release change the look, and
/// a release inside clicks it.
///
/// Thread contract: main thread only.
class ZQButton : public plat::Button {
public:
    /// Control states, the keys of the per-state looks.
    enum StateKey : unsigned { kNormal = 0, kHighlighted = 1, kDisabled = 2, kSelected = 4, kHover = 8 };

    /// From code: comes with its tracking area.
    static std::shared_ptr<ZQButton> create(const plat::Rect& frame);
    /// The path of buttons made from an interface file: the set-up follows
    /// at `awakeFromNib`.
    ZQButton() = default;

    void setTitle(std::string title, unsigned state);
    void setAttributedTitle(plat::AttributedString title, unsigned state);
    void setBackgroundColor(const plat::Color& color, unsigned state);
    void setBorderColor(const plat::Color& color, unsigned state);
    /// Forget the entry of `state` (what a nil value does).
    void removeTitle(unsigned state);
    void removeAttributedTitle(unsigned state);
    void removeBackgroundColor(unsigned state);
    void removeBorderColor(unsigned state);

    bool isSelected() const { return selected_; }
    bool getSelected() const { return selected_; }
    void setSelected(bool selected);
    bool isDown() const { return isDown_; }
    bool isHover() const { return isHover_; }

    void setCornerRadius(double radius);
    double getCornerRadius() const;

    /// The default frame: a light grey border, white, a lighter hover.
    void setDefault();
    /// The default title look for `title` in the normal and hover states.
    void setDefaultTitle(const std::string& title);

    /// Whether the main screen has twice the pixels per point.
    static bool isRetina();
    /// Puts the look of the current state on the layer and the title.
    void stateUpdate();

    const std::shared_ptr<plat::TrackingArea>& trackingArea() const { return trackingArea_; }
    void updateTrackingAreas() override;
    void awakeFromNib() override { _zqButtonInnerInit(); }

    void mouseEntered(const plat::Event& event) override;
    void mouseExited(const plat::Event& event) override;
    void mouseDown(const plat::Event& event) override;
    void mouseUp(const plat::Event& event) override;

    std::string className() const override { return "ZQButton"; }

private:
    explicit ZQButton(const plat::Rect& frame) : Button(frame) {}
    void _zqButtonInnerInit();
    template <class T>
    void store(std::map<unsigned, T>& looks, unsigned state, T value);

    bool selected_ = false;
    bool isDown_ = false;
    bool isHover_ = false;
    // The dictionary of plain titles is named for colours in the original
    // design; here it is named for what it holds.
    std::map<unsigned, std::string> stateAndTitle_;
    std::map<unsigned, plat::AttributedString> stateAndAttributedTitle_;
    std::map<unsigned, plat::Color> stateAndBackgroundColor_;
    std::map<unsigned, plat::Color> stateAndBorderColor_;
    std::shared_ptr<plat::TrackingArea> trackingArea_;
};
