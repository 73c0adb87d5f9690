#pragma once

#include "platform/graphics/Path.h"
#include "platform/view/View.h"

#include <memory>
#include <string>

class FloatMenuHost;

/// The translucent bar of a player view through which it opens its float
/// menus; the menus become siblings of the bar, in its superview.
///
/// Thread contract: main thread only.
class FloatMainView : public plat::View {
public:
    static constexpr double kCornerRadius = 3;
    static constexpr double kFillAlpha = 0.7;

    explicit FloatMainView(const plat::Rect& frame = {});

    void showFloatWindow(const std::string& name, const std::shared_ptr<plat::View>& attachView,
                         const plat::Point& point);
    bool isPopWindowShowing() const;
    void resetWindow();
    const std::shared_ptr<FloatMenuHost>& host() const { return host_; }

    /// Black at 0.7, the left corners rounded and the right ones square.
    void draw(plat::GraphicsContext& context, const plat::Rect& dirtyRect) override;
    std::string className() const override { return "FloatMainView"; }

private:
    std::shared_ptr<FloatMenuHost> host_;
    /// Built again at each draw in the room of the last one.
    plat::Path outline_;
};
