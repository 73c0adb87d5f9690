/*
 * Turns an appearance flag into concrete images and lyric styles for the item's controls. A table
 * per button kind holds four image names for dark and four for light; styleButton picks a row,
 * loads the images and refreshes the button, adding a selected set for play and like. styleLyric
 * does the same job for the lyric with a font and two colours. Nothing is remembered between
 * calls, so a change of appearance means calling both again.
 */
#include "shell/statusbar/StatusBarStyles.h"

#include "foundation/controls/PolymCheckBox.h"
#include "lyrics/draw/ColorLyricStyle.h"
#include "lyrics/draw/FontLyricStyle.h"
#include "lyrics/view/LyricView.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/Font.h"
#include "platform/graphics/Image.h"

#include <array>
#include <memory>
#include <vector>

namespace statusbarstyle {

namespace {

using Names = std::array<const char*, 4>;

// Both rows keep the order normal, hover, down, disabled, because the images are assigned by
// index. Swapping two names would compile and show the wrong state.
struct Looks {
    Names dark;
    Names light;
};

// Normal, hover, down and disabled, as the item's table names them.
const Looks& looksOf(Button kind) {
    static const Looks previous{{"StatusBarPreDarkNormal", "MiniPreHover", "MiniPreDown", "StatusBarPreDarkDisable"},
                                {"StatusBarPreNormal", "MiniPreHover", "MiniPreDown", "MiniPreDisable"}};
    static const Looks next{{"StatusBarNextDarkNormal", "MiniNextHover", "MiniNextDown", "StatusBarNextDarkDisable"},
                            {"StatusBarNextNormal", "MiniNextHover", "MiniNextDown", "MiniNextDisable"}};
    static const Looks play{{"StatusBarPlayDarkNormal", "MiniPlayHover", "MiniPlayDown", "StatusBarPlayDarkDisable"},
                            {"StatusBarPlayNormal", "MiniPlayHover", "MiniPlayDown", "MiniPlayDisable"}};
    static const Looks like{
        {"StatusBarNoLikeDarkNormal", "StatusBarNoLikeHover", "StatusBarNoLikeDown", "StatusBarNoLikeDarkDisable"},
        {"StatusBarNoLikeNormal", "StatusBarNoLikeHover", "StatusBarNoLikeDown", "StatusBarNoLikeDisable"}};
    // Only the normal image differs between the appearances; the other three names are shared.
    static const Looks remove{{"StatusBarDeleteDarkNor", "MiniDeleteHov", "MiniDeleteClick", "MiniDeleteDis"},
                              {"StatusBarDeleteNor", "MiniDeleteHov", "MiniDeleteClick", "MiniDeleteDis"}};
    // The logo has just two images, and a press swaps to the other appearance's one: in dark, down
    // shows kLogoLight while the other states show kLogoDark.
    static const Looks logo{{kLogoDark, kLogoDark, kLogoLight, kLogoDark},
                            {kLogoLight, kLogoLight, kLogoDark, kLogoLight}};
    switch (kind) {
        case Button::Previous: return previous;
        case Button::Next: return next;
        case Button::Play: return play;
        case Button::Like: return like;
        case Button::Delete: return remove;
        case Button::Logo: return logo;
    }
    // Reached only by a value outside the enumerators, so that every path returns a table.
    return logo;
}

// While playing, the play button shows pause.
constexpr Looks kPause{{"StatusBarPauseDarkNormal", "MiniPauseHover", "MiniPauseDown", "StatusBarPauseDarkDisable"},
                       {"StatusBarPauseNormal", "MiniPauseHover", "MiniPauseDown", "MiniPauseDisable"}};
// Liked looks the same in both appearances.
constexpr Names kLiked{"StatusBarLikeNormal", "StatusBarLikeHover", "StatusBarLikeDown", "StatusBarLikeDisable"};

// Fills the second set of images a check box carries for its selected state, in the same index
// order as the unselected ones.
void setSelected(PolymCheckBox& box, const Names& names) {
    box.selectNormalImage = plat::Image::named(names[0]);
    box.selectHoverImage = plat::Image::named(names[1]);
    box.selectDownImage = plat::Image::named(names[2]);
    box.selectDisableImage = plat::Image::named(names[3]);
}

}  // namespace

void styleButton(PolymButton& button, Button kind, bool dark) {
    const Looks& looks = looksOf(kind);
    const Names& names = dark ? looks.dark : looks.light;
    button.normalImage = plat::Image::named(names[0]);
    button.hoverImage = plat::Image::named(names[1]);
    button.downImage = plat::Image::named(names[2]);
    button.disableImage = plat::Image::named(names[3]);
    // The base type has no selected images, so they are set only when the button really is a check
    // box. Play takes pause images by appearance, while like takes the same set in both.
    if (auto* box = dynamic_cast<PolymCheckBox*>(&button)) {
        if (kind == Button::Play) setSelected(*box, dark ? kPause.dark : kPause.light);
        if (kind == Button::Like) setSelected(*box, kLiked);
    }
    // Comes last so that the image shown is chosen from the new set, not from the one before the
    // change.
    button.updateImage();
}

void styleLyric(LyricView& view, bool dark) {
    const auto font = std::make_shared<FontLyricStyle>(plat::Font::systemFont(13));
    // Each list pairs the one shared font with its own colour style, so the played and unplayed
    // text differ in colour but not in size.
    const auto styles = [&](plat::Color colour) -> LyricStyleList {
        return {font, std::make_shared<ColorLyricStyle>(std::vector{colour}, std::vector{colour})};
    };
    // Unplayed text is white on dark and nearly black on light, 7 / 255 being about 0.03.
    const plat::Color unplayed = dark ? plat::Color::white() : plat::Color::grey(7.0 / 255.0, 1);
    view.setDrawStyles(styles(unplayed), "nodraw");
    view.setDrawStyles(styles({67.0 / 255.0, 160.0 / 255.0, 1.0, 1.0}), "draw");
    // These names must match the ones the styles were set under just above.
    view.setStyleNames({"nodraw", "draw"});
}

}  // namespace statusbarstyle
