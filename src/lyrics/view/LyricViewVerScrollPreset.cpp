/*
 * Shows the lyric as a centred column without zoom: a step of 0 and a floor of 1 keep the lines at
 * full size, so playing and waiting lines differ in colour alone. Both single-colour styles share
 * one thin font.
 */
#include "lyrics/draw/ColorLyricStyle.h"
#include "lyrics/draw/FontLyricStyle.h"
#include "lyrics/view/LyricView.h"
#include "lyrics/view/VerScrollLayerLayout.h"
#include "platform/graphics/Font.h"

void LyricView::setVerScrollLayout() {
    const auto font = std::make_shared<FontLyricStyle>(plat::Font::systemFont(14, plat::Font::Weight::thin));
    const auto colours = [&](plat::Color colour) -> LyricStyleList {
        return {font, std::make_shared<ColorLyricStyle>(std::vector{colour}, std::vector{colour})};
    };
    setDrawStyles(colours(plat::Color::black()), "nodraw");
    setDrawStyles(colours({76.0 / 255.0, 240.0 / 255.0, 1.0, 1.0}), "draw");
    setStyleNames({"nodraw", "draw"});

    auto layout = std::make_shared<VerScrollLayerLayout>();
    layout->setLineLayoutType(LineAlignment::Centre);
    layout->setDrawType(0);
    layout->setZoomPerTime(0.0);
    layout->setMinZoom(1.0);
    layout->setRowSpace(14);
    layout->setLineSpace(5);
    setLayerLayout(std::move(layout));
}
