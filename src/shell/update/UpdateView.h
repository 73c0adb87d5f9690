#pragma once

#include "platform/view/View.h"

#include <memory>

/// The prompt's backing view: white, with a hairline above the buttons.
///
/// Thread contract: main thread only.
class UpdateView : public plat::View {
public:
    static constexpr double kLineY = 49.5;
    static constexpr double kLineHeight = 0.5;

    static std::shared_ptr<UpdateView> create(const plat::Rect& frame);
    std::string className() const override { return "UpdateView"; }
    /// The line follows the width.
    void layout() override;
    const std::shared_ptr<plat::View>& line() const { return line_; }

private:
    explicit UpdateView(const plat::Rect& frame) : View(frame) {}
    void updateViewInnerInit();
    std::shared_ptr<plat::View> line_;
};
