/*
 * Builds the now-playing page in code: small factories each make one block of controls, and `make`
 * stacks the blocks on the page, connects the outlets and then runs the wake-up calls. The blocks
 * travel in plain structs of shared pointers, which keep the parts alive until the view tree holds
 * them. Buttons find their handlers by action name, sent to the controller except for the lyric
 * search, which goes to the page. Frames are laid out for a page of 1000 by 690, and resizing
 * masks adapt them to other sizes. The order in `make` matters, since adding order decides the
 * stacking and the wake-up calls come after the wiring.
 */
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
#include "views/portrait/lyric/TransparentView.h"
#include "views/portrait/photos/SingerPhotoContainerView.h"
#include "views/portrait/photos/SingerPhotoView.h"
#include "views/portrait/seekhint/SeekHintView.h"

#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>

namespace {

using plat::Rect;

constexpr double kButton = 24;
constexpr double kStripWidth = 44;
constexpr double kStripHeight = 120;
// The panel's 170 points hold, from the bottom, a row of buttons at 10 to 34, the photo strip at
// 40 to 160, and 10 points of air. Changing one of these two heights moves the strip against the
// buttons.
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

// An image button with a second set of pictures for its selected state, both sets found through
// the same base name.
std::shared_ptr<PolymCheckBox> checkBox(const Rect& frame, const std::string& base, const char* action,
                                        const std::shared_ptr<plat::Responder>& target) {
    auto box = imageButton<PolymCheckBox>(frame, base, action, target);
    setSelectedImages(*box, base);
    return box;
}

// Children are added in the order given, so a later one lies in front of an earlier one where they
// overlap.
void addAll(plat::View& parent, std::initializer_list<std::shared_ptr<plat::View>> children) {
    for (const auto& child : children) parent.addSubview(child);
}

constexpr double kWidth = PortraitViewLayout::kWidth;
constexpr double kHeight = PortraitViewLayout::kHeight;

/// The song name over the singer and album names.
struct SongTitle {
    std::shared_ptr<plat::View> view;
    std::shared_ptr<PortraitTitleLabel> song;
    std::shared_ptr<plat::View> subTitle;
    std::shared_ptr<SingerTextField> singer;
    std::shared_ptr<PortraitTitleLabel> albumName;
};

/// The labels show their tips on `page`.
SongTitle makeSongTitle(const std::shared_ptr<PortraitView>& page) {
    SongTitle block;
    block.view = std::make_shared<plat::View>(Rect{331.5, 559, 337, 58 + PortraitViewLayout::kSongNameRoom});
    block.song = PortraitTitleLabel::create({0, 37, 337, PortraitViewLayout::kSongNameHeight});
    block.subTitle = std::make_shared<plat::View>(Rect{0, 0, 337, 29});
    block.singer = SingerTextField::create({0, 5, 160, 24});
    // Singer and album each get 160 points, with a gap of 17 between them: 160 + 17 + 160 = 337.
    block.albumName = PortraitTitleLabel::create({177, 5, 160, 24});
    // The list's type is spelled out because the singer field has a type of its own, and a bare
    // brace list of mixed pointers would not compile.
    for (const auto& label :
         std::initializer_list<std::shared_ptr<PortraitTitleLabel>>{block.song, block.singer, block.albumName}) {
        label->tipHost = page;
    }
    addAll(*block.subTitle, {block.singer, block.albumName});
    addAll(*block.view, {block.song, block.subTitle});
    return block;
}

/// Like, download, share and comment with the comment count's badge.
struct SongButtons {
    std::shared_ptr<plat::View> view;
    std::shared_ptr<PolymCheckBox> like;
    std::shared_ptr<PolymButton> download;
    std::shared_ptr<PolymButton> share;
    std::shared_ptr<PolymButton> comment;
    std::shared_ptr<BadgeView> badge;
};

// Four buttons stand 78 points apart in a block of 300 that is centred on the page, as 350 + 300 +
// 350 = 1000. The action names have to match the ones the controller answers.
SongButtons makeSongButtons(const std::shared_ptr<plat::Responder>& target) {
    SongButtons buttons;
    buttons.view = std::make_shared<plat::View>(Rect{350, 96, 300, 40});
    buttons.like = checkBox({20, 8, kButton, kButton}, "PortraitLike", "concerDidClicked:", target);
    buttons.download =
        imageButton<PolymButton>({98, 8, kButton, kButton}, "PortraitDownload", "downloadDidClicked:", target);
    buttons.share = imageButton<PolymButton>({176, 8, kButton, kButton}, "PortraitShare", "shareDidClicked:", target);
    buttons.comment = imageButton<PolymButton>({254, 8, kButton, kButton}, "comment", "commentDidClicked:", target);
    // Overlaps the upper right corner of the comment button, which spans 254 to 278 across and 8
    // to 32 up. It is added after the button so that the count is drawn over it, and it ends at
    // the block's right edge, 270 + 30 = 300.
    buttons.badge = std::make_shared<BadgeView>(Rect{270, 24, 30, 14});
    addAll(*buttons.view, {buttons.like, buttons.download, buttons.share, buttons.comment, buttons.badge});
    return buttons;
}

/// The bottom bar: the lyric switches and settings on the left, the lyric
/// search and the hide button on the right.
struct BottomBar {
    std::shared_ptr<PolymCheckBox> translate;
    std::shared_ptr<PolymCheckBox> pronounce;
    std::shared_ptr<PolymCheckBox> lyricSetting;
    std::shared_ptr<PolymButton> modeEntrance;
    std::shared_ptr<PolymButton> photo;
    std::shared_ptr<PolymButton> search;
    std::shared_ptr<ZQMacButton> hide;
};

/// The lyric search sends to `page`, the other buttons to `target`.
BottomBar makeBottomBar(const std::shared_ptr<plat::Responder>& target, const std::shared_ptr<PortraitView>& page) {
    BottomBar bar;
    const double barY = (PortraitView::kEffectBlurHeight - kButton) / 2;
    // Each switch lights itself: the translation switch selects the
    // translation, which `pronunciationClick:` does, and the other way round.
    bar.translate = checkBox({20, barY, kButton, kButton}, "PortraitTranslate", "pronunciationClick:", target);
    // Has the same frame as the translation switch and is added to the page after it, so it lies
    // on top wherever both are visible.
    bar.pronounce = checkBox({20, barY, kButton, kButton}, "PortraitPronounce", "translateClick:", target);
    bar.lyricSetting =
        checkBox({88, barY, kButton, kButton}, "PortraitLyricSetting", "lyricsettingButtonDidClicked:", target);
    // Has no action here; the controller reaches it through its outlet.
    bar.modeEntrance = imageButton<PolymButton>({122, barY, kButton, kButton}, "PortraitLyricMode", nullptr, target);
    bar.photo = imageButton<PolymButton>({156, barY, kButton, kButton}, "PortraitPhoto", "singerPhotoClick:", target);
    bar.search = imageButton<PolymButton>({kWidth - 78, barY, kButton, kButton}, "PortraitSearch",
                                          "buttonOfLyricSettingDidClicked:", page);
    // Made without pictures or an action. It is given its page in `make` before it is woken. Its
    // right edge is at 956 + 24 = 980, which leaves the same 20 points as on the left.
    bar.hide = std::make_shared<ZQMacButton>(Rect{kWidth - 44, barY, kButton, kButton});
    // The free left margin keeps these two at their distance from the right edge when the page
    // gets wider.
    for (const auto& right : std::initializer_list<std::shared_ptr<plat::View>>{bar.search, bar.hide}) {
        right->setAutoresizingMask(plat::kViewMinXMargin);
    }
    return bar;
}

/// The strip on the right edge with the lyric mode, show mode and lyric
/// select buttons.
struct ModeStrip {
    std::shared_ptr<FloatMainView> view;
    std::shared_ptr<PolymButton> lyricMode;
    std::shared_ptr<PolymButton> showMode;
    std::shared_ptr<PolymButton> lyricSelect;
};

// The strip sits flush with the right edge and halfway up: x is 1000 - 44 = 956 and y is (690 -
// 120) / 2 = 285. Free margins above, below and to the left keep it there when the page is
// resized.
ModeStrip makeModeStrip(const std::shared_ptr<plat::Responder>& target) {
    ModeStrip strip;
    strip.view = std::make_shared<FloatMainView>(
        Rect{kWidth - kStripWidth, (kHeight - kStripHeight) / 2, kStripWidth, kStripHeight});
    strip.view->setAutoresizingMask(plat::kViewMinXMargin | plat::kViewMinYMargin | plat::kViewMaxYMargin);
    // The three buttons stand 36 points apart, with 12 points between them and at both ends: 12,
    // 48 and 84, the last ending at 108 of 120. None has an action yet; the page gets them as
    // outlets.
    strip.lyricMode = imageButton<PolymButton>({10, 84, kButton, kButton}, "PortraitLyricMode", nullptr, target);
    strip.showMode = imageButton<PolymButton>({10, 48, kButton, kButton}, "PortraitShowMode", nullptr, target);
    strip.lyricSelect = imageButton<PolymButton>({10, 12, kButton, kButton}, "PortraitLyricSelect", nullptr, target);
    addAll(*strip.view, {strip.lyricMode, strip.showMode, strip.lyricSelect});
    return strip;
}

/// The singer photo chooser: the strip above, the select-all box, OK and
/// Cancel below it.
struct PhotoChooser {
    std::shared_ptr<SingerPhotoContainerView> panel;
    std::shared_ptr<plat::ScrollView> scroll;
    std::shared_ptr<SingerPhotoView> strip;
    std::shared_ptr<PolymCheckBox> checkAll;
};

// Builds the panel directly above the blurred bar, as wide as the page. OK and Cancel have no
// field in the struct because no outlet points at them; the panel alone keeps them.
PhotoChooser makePhotoChooser(const std::shared_ptr<plat::Responder>& target) {
    PhotoChooser chooser;
    chooser.panel =
        std::make_shared<SingerPhotoContainerView>(Rect{0, PortraitView::kEffectBlurHeight, kWidth, kPhotoPanelHeight});
    chooser.panel->setAutoresizingMask(plat::kViewWidthSizable);
    // The panel must start hidden. The code that opens it fills the strip only when it finds the
    // panel hidden, and would otherwise return at once.
    chooser.panel->setHidden(true);
    chooser.scroll = std::make_shared<plat::ScrollView>(
        Rect{20, kPhotoPanelHeight - 10 - kPhotoStripHeight, kWidth - 40, kPhotoStripHeight});
    chooser.scroll->setAutoresizingMask(plat::kViewWidthSizable);
    // The strip starts with no width, as it has no items until the chooser is opened.
    chooser.strip = std::make_shared<SingerPhotoView>(Rect{0, 0, 0, kPhotoStripHeight});
    chooser.strip->setItemSpace(static_cast<std::int64_t>(kPhotoItemSpace));
    chooser.strip->setInsertSpaceWidth(static_cast<std::int64_t>(kPhotoStripMargin));
    // The scroll view holds the strip; the outlets only point at it.
    chooser.scroll->setDocumentView(chooser.strip);
    chooser.checkAll = checkBox({40, 10, kButton, kButton}, "PortraitPhotoCheck", "selectAllClick:", target);
    // OK spans 888 to 912 and Cancel 936 to 960, so Cancel leaves 40 points on the right, as much
    // as the select-all box leaves on the left.
    const auto ok =
        imageButton<PolymButton>({kWidth - 112, 10, kButton, kButton}, "PortraitPhotoOk", "singerOkClick:", target);
    const auto cancel = imageButton<PolymButton>({kWidth - 64, 10, kButton, kButton}, "PortraitPhotoCancel",
                                                 "singerCancelClick:", target);
    for (const auto& right : std::initializer_list<std::shared_ptr<plat::View>>{ok, cancel}) {
        right->setAutoresizingMask(plat::kViewMinXMargin);
    }
    addAll(*chooser.panel, {chooser.scroll, chooser.checkAll, ok, cancel});
    return chooser;
}

/// Every part of the page, for the outlets to point at.
struct PageParts {
    std::shared_ptr<TransparentView> overlay;
    std::shared_ptr<plat::View> album;
    SongTitle title;
    SongButtons buttons;
    BottomBar bar;
    ModeStrip strip;
    PhotoChooser photos;
};

// Points the page at the parts it works with itself. `buttonOfLyricSetting` receives the search
// button, not the lyric settings switch, which goes to the controller as
// `buttonOfShowLyricSetting`.
void connectPageOutlets(PortraitView& page, const PageParts& parts) {
    page.imageView = parts.overlay;
    page.floatMainView = parts.strip.view;
    page.singerPhotoContainer = parts.photos.panel;
    page.singerPhotoView = parts.photos.strip;
    page.scrollView = parts.photos.scroll;
    page.lyricModeButton = parts.strip.lyricMode;
    page.viewShowModeButton = parts.strip.showMode;
    page.lyricSelectButton = parts.strip.lyricSelect;
    page.buttonOfLyricSetting = parts.bar.search;
    page.hideButton = parts.bar.hide;
}

// Points the controller at its parts. The overlay, the photo panel and the photo strip are shared
// with the page, so replacing one of them means setting both outlets.
void connectControllerOutlets(PortraitViewController& owner, const PageParts& parts) {
    owner.labelOfSongName = parts.title.song;
    owner.labelOfSingerName = parts.title.singer;
    owner.labelOfAlbumName = parts.title.albumName;
    owner.viewOfTitleView = parts.title.view;
    owner.subViewOfTitleView = parts.title.subTitle;
    owner.viewOfButtonsView = parts.buttons.view;
    owner.buttonOfConcern = parts.buttons.like;
    owner.buttonOfDownload = parts.buttons.download;
    owner.buttonOfShare = parts.buttons.share;
    owner.buttonOfComment = parts.buttons.comment;
    owner.commentBadgeView = parts.buttons.badge;
    owner.albumImage = parts.album;
    owner.buttonOfTranslate = parts.bar.translate;
    owner.buttonOfPronunciation = parts.bar.pronounce;
    owner.buttonOfShowLyricSetting = parts.bar.lyricSetting;
    owner.buttonOfLyricModeSelectEntrance = parts.bar.modeEntrance;
    owner.singerPhotoContainer = parts.photos.panel;
    owner.singerPhotoView = parts.photos.strip;
    owner.singerPhotoButton = parts.bar.photo;
    owner.checkAllButton = parts.photos.checkAll;
    owner.transparentView = parts.overlay;
}

/// What the overlay works with: the owner's song, its lyric colour for the
/// seek hint, and whether it is sliding away.
TransparentView::Page overlayPage(PortraitViewController& owner) {
    const auto& context = owner.context();
    const std::weak_ptr<PortraitViewController> weakOwner =
        std::static_pointer_cast<PortraitViewController>(owner.shared_from_this());
    return {context.song,
            [&hub = std::as_const(context.hub), colour = owner.fontColorProperty()](const Rect& frame) {
                return SeekHintView::create(frame, hub, colour);
            },
            [weakOwner] {
                const auto page = weakOwner.lock();
                return page && page->hiding();
            }};
}

}  // namespace

// Returns the finished page with both sets of outlets connected. It can't be called from the
// owner's constructor, because the buttons take the owner as their target through
// `shared_from_this`.
std::shared_ptr<PortraitView> PortraitViewLayout::make(PortraitViewController& owner) {
    const auto target = owner.shared_from_this();
    auto page = std::make_shared<PortraitView>(owner.context(), Rect{0, 0, kWidth, kHeight});
    page->setAutoresizingMask(plat::kViewWidthSizable | plat::kViewHeightSizable);

    PageParts parts;
    parts.overlay = TransparentView::create({0, 0, kWidth, kHeight}, overlayPage(owner));
    parts.overlay->setAutoresizingMask(plat::kViewWidthSizable | plat::kViewHeightSizable);
    parts.album = std::make_shared<plat::View>(Rect{150, 190, 312, 312});
    parts.album->setHidden(true);
    parts.title = makeSongTitle(page);
    parts.buttons = makeSongButtons(target);
    parts.bar = makeBottomBar(target, page);
    parts.strip = makeModeStrip(target);
    parts.photos = makePhotoChooser(target);

    const auto& bar = parts.bar;
    // Stacked from back to front: the overlay with the picture lies at the bottom, and the mode
    // strip and the photo panel come last, so they cover whatever they overlap.
    addAll(*page,
           {parts.overlay, parts.album, parts.title.view, parts.buttons.view, bar.translate, bar.pronounce,
            bar.lyricSetting, bar.modeEntrance, bar.photo, bar.search, bar.hide, parts.strip.view, parts.photos.panel});
    page->finishDecoding();

    connectPageOutlets(*page, parts);
    // Set before the button's `awakeFromNib` below, so that the page is already known to it by
    // then.
    bar.hide->zqNibInterface = page;
    connectControllerOutlets(owner, parts);

    // What loading the interface does once its objects are wired.
    bar.hide->awakeFromNib();
    page->awakeFromNib();
    // Comes last, when the page's outlets are set and it has been woken.
    page->followBackgroundMode(owner.portraitViewMode());
    return page;
}
