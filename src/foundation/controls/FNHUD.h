#pragma once

#include "platform/graphics/Color.h"
#include "platform/graphics/Font.h"
#include "platform/view/View.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace plat {
class Image;
}

/// A dark rounded panel with a message, and an image or a spinner above it,
/// centred in a view. A loading panel blocks the view's clicks and stays
/// until `hide`; message, success and error panels hide themselves after
/// 3 s. Each show first hides the panels shown before; a missing message
/// or view shows nothing and leaves them.
///
/// Thread contract: main thread only.
class FNHUD : public plat::View {
public:
    static constexpr double kMargin = 20.0;
    static constexpr double kMinimumTextWidth = 120;
    static constexpr double kImageHeight = 58;
    static constexpr double kImageSide = 48;
    static constexpr double kCornerRadius = 6.0;
    static constexpr double kAutoHideSeconds = 3;
    /// The box a message is measured in; its label is at most as wide.
    static constexpr plat::Size kMessageBox{320, 240};
    static constexpr const char* kSuccessImage = "yy_hud_success";
    static constexpr const char* kFailImage = "yy_hud_fail";

    static plat::Font messageFont() { return plat::Font::boldSystemFont(15); }
    static plat::Color panelColor() { return plat::Color::black().withAlpha(0.65); }

    static void showLoading(const std::optional<std::string>& message, const std::shared_ptr<plat::View>& view);
    static void showMessage(const std::optional<std::string>& message, const std::shared_ptr<plat::View>& view);
    static void showSuccess(const std::optional<std::string>& message, const std::shared_ptr<plat::View>& view);
    static void showError(const std::optional<std::string>& message, const std::shared_ptr<plat::View>& view);
    /// Fades out every shown panel and removes it.
    static void hide();

    /// The panel's rectangle, centred in a parent of `parentSize`.
    static plat::Rect calcRectWithMessage(const std::string& message, bool hasImage, const plat::Size& parentSize);
    /// The containers shown now: panels, or the blocking views holding them.
    static const std::vector<std::shared_ptr<plat::View>>& shownPanels();

    std::string className() const override { return "FNHUD"; }
    void draw(plat::GraphicsContext& context, const plat::Rect& dirtyRect) override;

private:
    using View::View;
    static void createUI(const std::optional<std::string>& message, const std::shared_ptr<plat::Image>& image,
                         const std::shared_ptr<plat::View>& view, bool withMask, bool autoHide);
};
