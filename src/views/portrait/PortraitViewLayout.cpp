#include "views/portrait/PortraitViewLayout.h"

#include "foundation/controls/BadgeView.h"
#include "foundation/controls/ButtonImages.h"
#include "foundation/controls/PolymCheckBox.h"
#include "lyrics/float/FloatMainView.h"
#include "platform/controls/ScrollView.h"
#include "views/portrait/PortraitTitleLabel.h"
#include "views/portrait/PortraitView.h"
#include "views/portrait/PortraitViewController.h"
#include "views/portrait/SingerTextField.h"
#include "views/portrait/TransparentView.h"
#include "views/portrait/photos/SingerPhotoContainerView.h"
#include "views/portrait/photos/SingerPhotoView.h"

#include <cstdint>
#include <initializer_list>
#include <string>

namespace {

using plat::Rect;

constexpr double kButton = 24;
constexpr double kStripWidth = 44;
constexpr double kStripHeight = 120;
constexpr double kPhotoPanelHeight = 170;
constexpr double kPhotoStripHeight = 120;
constexpr double kPhotoItemSpace = 10;
constexpr double kPhotoStripMargin = 20;

/// The four state pictures "<base>", "<base>Hover", "<base>Down" and "<base>Disable".
template <class Button>
std::shared_ptr<Button> imageButton(const Rect& frame, const std::string& base, const char* action,
                                    const std::shared_ptr<plat::Responder>& target) {
    auto button = Button::create(frame);
    setButtonImages(*button, base);
    if (action) {
        button->setTarget(target);
        button->setAction(action);
    }
    button->updateImage();
    return button;
}

std::shared_ptr<PolymCheckBox> checkBox(const Rect& frame, const std::string& base, const char* action,
                                        const std::shared_ptr<plat::Responder>& target) {
    auto box = imageButton<PolymCheckBox>(frame, base, action, target);
    setSelectedImages(*box, base);
    return box;
}

void addAll(plat::View& parent, std::initializer_list<std::shared_ptr<plat::View>> children) {
    for (const auto& child : children) parent.addSubview(child);
}

}  // namespace

std::shared_ptr<PortraitView> PortraitViewLayout::make(PortraitViewController& owner) {
    const auto target = owner.shared_from_this();
    auto page = std::make_shared<PortraitView>(Rect{0, 0, kWidth, kHeight});
    page->setAutoresizingMask(plat::kViewWidthSizable | plat::kViewHeightSizable);

    const auto overlay = TransparentView::create({0, 0, kWidth, kHeight});
    overlay->setAutoresizingMask(plat::kViewWidthSizable | plat::kViewHeightSizable);
    const auto album = std::make_shared<plat::View>(Rect{150, 190, 312, 312});
    album->setHidden(true);

    const auto title = std::make_shared<plat::View>(Rect{331.5, 559, 337, 58 + kSongNameRoom});
    const auto song = PortraitTitleLabel::create({0, 37, 337, kSongNameHeight});
    const auto subTitle = std::make_shared<plat::View>(Rect{0, 0, 337, 29});
    const auto singer = SingerTextField::create({0, 5, 160, 24});
    const auto albumName = PortraitTitleLabel::create({177, 5, 160, 24});
    addAll(*subTitle, {singer, albumName});
    addAll(*title, {song, subTitle});

    const auto buttons = std::make_shared<plat::View>(Rect{350, 96, 300, 40});
    const auto like = checkBox({20, 8, kButton, kButton}, "PortraitLike", "concerDidClicked:", target);
    const auto download =
        imageButton<PolymButton>({98, 8, kButton, kButton}, "PortraitDownload", "downloadDidClicked:", target);
    const auto share =
        imageButton<PolymButton>({176, 8, kButton, kButton}, "PortraitShare", "shareDidClicked:", target);
    const auto comment = imageButton<PolymButton>({254, 8, kButton, kButton}, "comment", "commentDidClicked:", target);
    const auto badge = std::make_shared<BadgeView>(Rect{270, 24, 30, 14});
    addAll(*buttons, {like, download, share, comment, badge});

    // The bottom bar: the lyric switches and settings on the left, the
    // lyric search and the hide button on the right.
    const double barY = (PortraitView::kEffectBlurHeight - kButton) / 2;
    // Each switch lights itself: the translation switch selects the
    // translation, which `pronunciationClick:` does, and the other way round.
    const auto translate = checkBox({20, barY, kButton, kButton}, "PortraitTranslate", "pronunciationClick:", target);
    const auto pronounce = checkBox({20, barY, kButton, kButton}, "PortraitPronounce", "translateClick:", target);
    const auto lyricSetting =
        checkBox({88, barY, kButton, kButton}, "PortraitLyricSetting", "lyricsettingButtonDidClicked:", target);
    const auto modeEntrance =
        imageButton<PolymButton>({122, barY, kButton, kButton}, "PortraitLyricMode", nullptr, target);
    const auto photo =
        imageButton<PolymButton>({156, barY, kButton, kButton}, "PortraitPhoto", "singerPhotoClick:", target);
    const auto search = imageButton<PolymButton>({kWidth - 78, barY, kButton, kButton}, "PortraitSearch",
                                                 "buttonOfLyricSettingDidClicked:", page);
    const auto hide = std::make_shared<ZQMacButton>(Rect{kWidth - 44, barY, kButton, kButton});
    for (const auto& right : std::initializer_list<std::shared_ptr<plat::View>>{search, hide}) {
        right->setAutoresizingMask(plat::kViewMinXMargin);
    }

    const auto strip = std::make_shared<FloatMainView>(
        Rect{kWidth - kStripWidth, (kHeight - kStripHeight) / 2, kStripWidth, kStripHeight});
    strip->setAutoresizingMask(plat::kViewMinXMargin | plat::kViewMinYMargin | plat::kViewMaxYMargin);
    const auto lyricMode = imageButton<PolymButton>({10, 84, kButton, kButton}, "PortraitLyricMode", nullptr, target);
    const auto showMode = imageButton<PolymButton>({10, 48, kButton, kButton}, "PortraitShowMode", nullptr, target);
    const auto lyricSelect =
        imageButton<PolymButton>({10, 12, kButton, kButton}, "PortraitLyricSelect", nullptr, target);
    addAll(*strip, {lyricMode, showMode, lyricSelect});

    // The singer photo chooser: the strip above, the select-all box, OK and
    // Cancel below it.
    const auto photoPanel =
        std::make_shared<SingerPhotoContainerView>(Rect{0, PortraitView::kEffectBlurHeight, kWidth, kPhotoPanelHeight});
    photoPanel->setAutoresizingMask(plat::kViewWidthSizable);
    photoPanel->setHidden(true);
    const auto scroll = std::make_shared<plat::ScrollView>(
        Rect{20, kPhotoPanelHeight - 10 - kPhotoStripHeight, kWidth - 40, kPhotoStripHeight});
    scroll->setAutoresizingMask(plat::kViewWidthSizable);
    const auto photoStrip = std::make_shared<SingerPhotoView>(Rect{0, 0, 0, kPhotoStripHeight});
    photoStrip->setItemSpace(static_cast<std::int64_t>(kPhotoItemSpace));
    photoStrip->setInsertSpaceWidth(static_cast<std::int64_t>(kPhotoStripMargin));
    // The scroll view holds the strip; the outlets only point at it.
    scroll->setDocumentView(photoStrip);
    const auto checkAll = checkBox({40, 10, kButton, kButton}, "PortraitPhotoCheck", "selectAllClick:", target);
    const auto ok =
        imageButton<PolymButton>({kWidth - 112, 10, kButton, kButton}, "PortraitPhotoOk", "singerOkClick:", target);
    const auto cancel = imageButton<PolymButton>({kWidth - 64, 10, kButton, kButton}, "PortraitPhotoCancel",
                                                 "singerCancelClick:", target);
    for (const auto& right : std::initializer_list<std::shared_ptr<plat::View>>{ok, cancel}) {
        right->setAutoresizingMask(plat::kViewMinXMargin);
    }
    addAll(*photoPanel, {scroll, checkAll, ok, cancel});

    addAll(*page, {overlay, album, title, buttons, translate, pronounce, lyricSetting, modeEntrance, photo, search,
                   hide, strip, photoPanel});
    page->finishDecoding();

    page->imageView = overlay;
    page->floatMainView = strip;
    page->singerPhotoContainer = photoPanel;
    page->singerPhotoView = photoStrip;
    page->scrollView = scroll;
    page->lyricModeButton = lyricMode;
    page->viewShowModeButton = showMode;
    page->lyricSelectButton = lyricSelect;
    page->buttonOfLyricSetting = search;
    page->hideButton = hide;
    hide->zqNibInterface = page;

    owner.labelOfSongName = song;
    owner.labelOfSingerName = singer;
    owner.labelOfAlbumName = albumName;
    owner.viewOfTitleView = title;
    owner.subViewOfTitleView = subTitle;
    owner.viewOfButtonsView = buttons;
    owner.buttonOfConcern = like;
    owner.buttonOfDownload = download;
    owner.buttonOfShare = share;
    owner.buttonOfComment = comment;
    owner.commentBadgeView = badge;
    owner.albumImage = album;
    owner.buttonOfTranslate = translate;
    owner.buttonOfPronunciation = pronounce;
    owner.buttonOfShowLyricSetting = lyricSetting;
    owner.buttonOfLyricModeSelectEntrance = modeEntrance;
    owner.singerPhotoContainer = photoPanel;
    owner.singerPhotoView = photoStrip;
    owner.singerPhotoButton = photo;
    owner.checkAllButton = checkAll;
    owner.transparentView = overlay;

    // What loading the interface does once its objects are wired.
    hide->awakeFromNib();
    page->awakeFromNib();
    return page;
}
