#pragma once

#include "platform/graphics/AttributedString.h"
#include "platform/graphics/Color.h"
#include "platform/view/View.h"

#include <cstdint>
#include <memory>
#include <string>

namespace plat {
class RunLoopTimer;
class TextField;
}

/// A one-line label for song and singer names whose text, when wider than
/// the label, scrolls back and forth: a pause of `delay` seconds at each
/// end, then a linear scroll at `pointPer` points a second until the other
/// end shows. The text lives in an inner field that moves; the label clips it.
///
/// Thread contract: main thread only.
class ScrollLabel : public plat::View {
public:
    static constexpr double kDefaultPointPer = 30.0;
    static constexpr unsigned kDefaultDelay = 5;

    explicit ScrollLabel(const plat::Rect& frame = {});
    ~ScrollLabel() override;

    std::string text() const;
    /// Starts over from the left: the pending pause and any scroll in
    /// flight are dropped, and a text wider than the label pauses first.
    void setText(const std::string& text);
    void setColor(const plat::Color& color);
    void setFont(plat::Font font);
    void setAlignment(plat::TextAlignment alignment);

    /// How far the text is wider than the label; 0 or less when it fits.
    double allWidth() const { return allWidth_; }
    /// Scrolling speed in points a second; 0 or less does not scroll.
    double pointPer() const { return pointPer_; }
    void setPointPer(double points) { pointPer_ = points; }
    /// The pause at each end, in seconds.
    unsigned delay() const { return delay_; }
    void setDelay(unsigned seconds) { delay_ = seconds; }
    /// The pending pause, or nothing.
    const std::shared_ptr<plat::RunLoopTimer>& scrollTimer() const { return scrollTimer_; }
    const std::shared_ptr<plat::TextField>& textField() const { return textField_; }

    std::string className() const override { return "ScrollLabel"; }

private:
    void cancelTimer();
    void beginTimer();
    void scroll();

    std::shared_ptr<plat::TextField> textField_;
    double allWidth_ = 0;
    double pointPer_ = kDefaultPointPer;
    unsigned delay_ = kDefaultDelay;
    std::shared_ptr<plat::RunLoopTimer> scrollTimer_;
    // Counts the texts set, so that a scroll of an earlier text, ending
    // after a new one came, schedules no pause.
    std::uint64_t textCount_ = 0;
};
