#pragma once

#include "platform/graphics/Color.h"
#include "platform/graphics/Font.h"
#include "platform/view/View.h"

#include <memory>
#include <optional>
#include <string>

namespace plat {
class TextField;
}

/// A rounded bubble with one line of text centred in it, shown over a
/// parent by `TipsManager` for `duration` seconds. The bubble's colour and
/// corners are on a sublayer; the tip's own frame is the caller's.
///
/// Thread contract: main thread only.
class TipsView : public plat::View {
public:
    static std::shared_ptr<TipsView> create(const plat::Rect& frame);

    const std::string& text() const { return text_; }
    void setText(std::string text);
    const std::optional<plat::Color>& textColor() const { return textColor_; }
    void setTextColor(plat::Color color);
    const std::optional<plat::Font>& textFont() const { return textFont_; }
    void setTextFont(plat::Font font);
    const std::optional<plat::Color>& backgroundColor() const { return backgroundColor_; }
    void setBackgroundColor(plat::Color color);
    double corner() const { return corner_; }
    void setCorner(double radius);
    /// Seconds the tip stays; 0 or less hides it at the next turn of the loop.
    double duration() const { return duration_; }
    void setDuration(double seconds) { duration_ = seconds; }

    const std::shared_ptr<plat::TextField>& textField() const { return textField_; }
    const std::shared_ptr<plat::Layer>& cornerLayer() const { return cornerLayer_; }

    std::string className() const override { return "TipsView"; }

private:
    explicit TipsView(const plat::Rect& frame) : View(frame) {}
    void reCenter();

    std::string text_;
    std::optional<plat::Color> textColor_;
    std::optional<plat::Font> textFont_;
    std::optional<plat::Color> backgroundColor_;
    double corner_ = 0;
    double duration_ = 0;
    std::shared_ptr<plat::TextField> textField_;
    std::shared_ptr<plat::Layer> cornerLayer_;
};
