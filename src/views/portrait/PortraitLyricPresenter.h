#pragma once

#include "foundation/records/UserSetting.h"
#include "lyrics/float/PortraitLyricActions.h"
#include "lyrics/view/LayerLayout.h"
#include "platform/graphics/Color.h"
#include "platform/notify/Observable.h"
#include "views/portrait/seekhint/SeekHintColour.h"
#include "windows/ViewContext.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace plat {
class Responder;
class View;
}
class LyricSettingPopover;
class LyricView;
class LyricViewLogicHandler;
class LyricViewOwner;
class PolymButton;
class PolymCheckBox;
class PortraitTitleLabel;
class PortraitView;
class SingerTextField;
class TransparentView;

/// How the portrait page shows its lyric: the layout per lyric mode and
/// background, the user's size and colour, the translation and
/// pronunciation switches, the lyric settings, and where the lyric, the
/// title block and the function buttons sit for each layout.
///
/// Thread contract: main thread only.
class PortraitLyricPresenter {
public:
    /// The colour the user chose, followed by the views that take it on.
    using FontColorProperty = PortraitFontColor;

    /// The page's views that the lyric and its layouts move or restyle.
    struct Views {
        std::weak_ptr<PortraitView> page;
        std::shared_ptr<LyricView> lyric;
        std::weak_ptr<TransparentView> overlay;
        std::weak_ptr<plat::View> cover;
        std::weak_ptr<plat::View> title, subTitle, buttons;
        std::weak_ptr<PortraitTitleLabel> song;
        std::weak_ptr<SingerTextField> singer;
        std::weak_ptr<PortraitTitleLabel> album;
        std::weak_ptr<PolymButton> modeButton;
        std::weak_ptr<PolymCheckBox> translate, pronunciation, settings;
    };

    /// The lyric and its offset are the context's current song's; the
    /// layouts measure the main form its registry keeps.
    explicit PortraitLyricPresenter(const ViewContext& context) : context_(context) {}
    PortraitLyricPresenter(const PortraitLyricPresenter&) = delete;
    PortraitLyricPresenter& operator=(const PortraitLyricPresenter&) = delete;

    /// Takes the views and the user's colour; its idle re-layouts end with `owner`.
    void load(const std::weak_ptr<void>& owner, Views views);
    /// The lyric view sends its drag and play actions to `target`.
    void setLyricTarget(const std::shared_ptr<plat::Responder>& target);
    /// The lyric's hint and logic handler, reporting to `owner`.
    void startLyric(const std::shared_ptr<LyricViewOwner>& owner);

    /// The lyric font size, fetched from the settings menu on first use;
    /// ≤ 0 counts as 16 and anything above the menu's largest, 41, as 41.
    std::int64_t getLyricFontSize();
    void setLyricFontSize(std::int64_t size) { lyricFontSize_ = size; }
    void setFontSize(std::int64_t size);
    void setColorHexString(const std::string& hex);
    const std::string& colorHexString() const { return colorHexString_; }
    /// The played lyric's colour: the user's, else the product's cyan.
    plat::Color playedColour() const;
    const std::shared_ptr<FontColorProperty>& fontColorProperty() const { return fontColor_; }

    /// Lays the lyric out, with its placement and slide when `changeFrame`.
    void layout(PortraitLyricLayout type, bool changeFrame = true);
    PortraitLyricLayout lyricLayoutType() const { return lyricLayoutType_; }
    /// The lyric beside the cover, its size grown in full screen.
    void rebuildAlbumMode(double fontSize);
    /// The title block and the buttons centred on the page.
    void centreTitleAndButtons();

    /// Moves the lyric by `milliseconds` (0 resets it) and says so on the page.
    void setOffset(int milliseconds);
    /// The switches shown for the lines the current lyric has.
    void resetLyricButtons();
    /// The translation switch's distance in from the bar's edge.
    double translateSpacing() const { return translateSpacing_; }
    plat::Observable<LyricDisplayMode>& lyricType() { return lyricType_; }
    void translateClick();
    void pronunciationClick();
    /// The handler's lines and the switches' states of a display mode.
    void showLyricType(LyricDisplayMode type);
    /// Opens the lyric settings in a popover from the settings button.
    void openSettings();
    const std::shared_ptr<LyricSettingPopover>& settingPopover() const { return settingPopover_; }

private:
    void showModePictures(PortraitLyricLayout type);
    void placeTitleAndButtons(PortraitLyricLayout type);
    void placeLyricView(PortraitLyricLayout type);
    void animateLyricFrame(const plat::Rect& before);
    void createVerScrollLayout(LineAlignment lineLayout, std::int64_t fontSize, double zoomPerTime);
    void createDoubleLayout(double fontSize);
    /// The overlay's layout, else the last one laid out.
    PortraitLyricLayout shownLayout() const;

    const ViewContext context_;
    std::weak_ptr<void> owner_;
    Views views_;
    std::shared_ptr<LyricViewLogicHandler> handler_;
    std::int64_t lyricFontSize_ = 0;
    std::string colorHexString_;
    const std::shared_ptr<FontColorProperty> fontColor_ = std::make_shared<FontColorProperty>();
    PortraitLyricLayout lyricLayoutType_ = PortraitLyricLayout::kSide;
    double translateSpacing_ = 9;
    plat::Observable<LyricDisplayMode> lyricType_{LyricDisplayMode::kLyricOnly};
    std::shared_ptr<LyricSettingPopover> settingPopover_;
};
