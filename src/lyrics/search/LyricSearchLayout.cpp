/*
 * Builds the view tree of the lyric search window and returns it with its controls as one struct.
 * Small helpers make each kind of control, and `make` places them with fixed frames whose y runs
 * upwards from the bottom edge. The buttons send their actions to the owner passed in, which has
 * to answer the selectors named here.
 */
#include "lyrics/search/LyricSearchLayout.h"

#include "foundation/controls/ButtonImages.h"
#include "foundation/controls/LeftViewTextField.h"
#include "foundation/controls/PolymButton.h"
#include "foundation/controls/ZQButton.h"
#include "lyrics/search/LyricContainerView.h"
#include "platform/controls/ScrollView.h"
#include "platform/controls/TextField.h"
#include "platform/graphics/AttributedString.h"
#include "platform/graphics/Font.h"
#include "platform/graphics/Image.h"
#include "platform/view/Responder.h"

#include <initializer_list>
#include <string>

namespace {

using Layout = LyricSearchLayout;

// The window's title strip lies over the top 28 points and takes the
// presses there: the header above the separator only shows the title, and
// the exit button's middle stays below the strip.
constexpr double kHeader = 45;
// The bottom edge of the search row: down from the top come the header, a gap of 14 and the
// field's own height of 28.
constexpr double kFieldY = Layout::kHeight - kHeader - 14 - 28;
constexpr double kFieldHeight = 28;
constexpr double kPageButton = 48;
// Reaches from 64 above the bottom to 14 below the search row. The left page button ends at 10 +
// 48 = 58, which leaves 8 points before the preview at 66.
const plat::Rect kPreviewFrame{66, 64, 288, kFieldY - 14 - 64};

std::shared_ptr<LeftViewTextField> field(const plat::Rect& frame, std::string title) {
    auto made = LeftViewTextField::create(frame);
    made->setFont(plat::Font::systemFont(13));
    made->setLeftTitle(std::move(title));
    return made;
}

void answerWith(plat::Control& control, const char* action, const plat::ObjectRef& owner) {
    // An owner that is not a Responder gives a null target here, not an error.
    control.setTarget(std::dynamic_pointer_cast<plat::Responder>(owner));
    control.setAction(action);
}

/// The exit button: the pictures "<base>", "<base>Hover", "<base>Down" and
/// "<base>Disable".
std::shared_ptr<PolymButton> imageButton(const plat::Rect& frame, const std::string& base, const char* action,
                                         const plat::ObjectRef& owner) {
    auto button = PolymButton::create(frame);
    setButtonImages(*button, base);
    answerWith(*button, action, owner);
    button->updateImage();
    return button;
}

/// The page buttons are the round arrows of the main form's navigation,
/// one picture whose alpha tells the state, faint when there is no page
/// that way.
std::shared_ptr<PolymButton> pageButton(double x, const std::string& image, const char* action,
                                        const plat::ObjectRef& owner) {
    // Centres the button on the preview's height: were that 300, y would be 64 + (300 - 48) / 2 =
    // 190.
    const double y = kPreviewFrame.minY() + (kPreviewFrame.height() - kPageButton) / 2;
    auto button = PolymButton::create({x, y, kPageButton, kPageButton});
    button->normalImage = button->hoverImage = button->downImage = button->disableImage = plat::Image::named(image);
    button->normalAlpha = 0.6;
    button->hoverAlpha = 1.0;
    button->downAlpha = 0.8;
    button->disableAlpha = 0.15;
    answerWith(*button, action, owner);
    // Called last, once the pictures and alphas it depends on are set.
    button->updateImage();
    return button;
}

// Sets only the frame, target and action; the button leaves here without a title.
std::shared_ptr<ZQButton> textButton(const plat::Rect& frame, const char* action, const plat::ObjectRef& owner) {
    auto button = ZQButton::create(frame);
    answerWith(*button, action, owner);
    return button;
}

// A text field without editing, selection, border or background, so that it reads as bare text. It
// is centred unless the caller changes that afterwards, as the window title does.
std::shared_ptr<plat::TextField> label(const plat::Rect& frame, const std::string& text, double size,
                                       const plat::Color& colour) {
    auto made = std::make_shared<plat::TextField>(frame);
    made->setEditable(false);
    made->setSelectable(false);
    made->setBordered(false);
    made->setBezeled(false);
    made->setDrawsBackground(false);
    made->setAlignment(plat::TextAlignment::center);
    made->setFont(plat::Font::systemFont(size));
    made->setTextColor(colour);
    made->setStringValue(text);
    return made;
}

std::shared_ptr<plat::View> notFoundView() {
    auto view = std::make_shared<plat::View>(kPreviewFrame);
    const double middle = kPreviewFrame.height() / 2;
    // These frames count from the view's own corner, so x is 0 and not 66. The first line stands
    // on the middle; the second starts 26 below it and is 18 high, leaving a gap of 8.
    view->addSubview(label({0, middle, kPreviewFrame.width(), 22}, "没有找到相关歌词", 15, plat::Color::grey(0.3, 1)));
    view->addSubview(
        label({0, middle - 26, kPreviewFrame.width(), 18}, "换个歌手或歌名再搜索试试", 12, plat::Color::grey(0.55, 1)));
    // It has the same frame as the scroll view, so it starts hidden and is shown only in place of
    // the previews.
    view->setHidden(true);
    return view;
}

}  // namespace

LyricSearchLayout LyricSearchLayout::make(const plat::ObjectRef& owner) {
    LyricSearchLayout layout;
    layout.view = std::make_shared<plat::View>(plat::Rect{0, 0, kWidth, kHeight});
    layout.textFieldOfSinger = field({16, kFieldY, 150, kFieldHeight}, "歌手");
    layout.textFieldOfSong = field({176, kFieldY, 150, kFieldHeight}, "歌名");
    layout.buttonOfSearch = textButton({334, kFieldY, 46, kFieldHeight}, "buttonOfSearchDidClicked:", owner);
    // The button runs from kHeight - 44 to kHeight - 24, so its middle is 34 below the top, 6
    // points clear of the 28-point title strip.
    layout.buttonOfExit =
        imageButton({kWidth - 30, kHeight - kHeader + 1, 20, 20}, "MiniClose", "buttonOfExitDidClicked:", owner);
    // The title never changes, so it gets no field in the layout; the view tree alone keeps it.
    auto title = label({16, kHeight - 36, 200, 24}, "搜索歌词", 15, plat::Color::grey(0.2, 1));
    title->setAlignment(plat::TextAlignment::left);
    layout.buttonOfPrevious = pageButton(10, "RightNavagate", "buttonOfPreDidClicked:", owner);
    // Mirrors the other page button: its right edge is 10 from the window's right edge.
    layout.buttonOfNext = pageButton(kWidth - 10 - kPageButton, "LeftNavagate", "buttonOfNextDidClicked:", owner);
    layout.textFieldOfIndex = label({kWidth / 2 - 50, 22, 100, 20}, "", 13, plat::Color::grey(0.4, 1));
    layout.buttonOfUse = textButton({kWidth - 16 - 88, 16, 88, 30}, "buttonOfUseDidClicked:", owner);
    layout.viewOfNotFound = notFoundView();
    layout.scrollView = std::make_shared<plat::ScrollView>(kPreviewFrame);
    // Starts exactly one page wide, with its origin at 0 because it lies inside the scroll view.
    // Until it is widened to hold more previews, its `next` finds no further page and does
    // nothing.
    layout.lyricContainerView = std::make_shared<LyricContainerView>(plat::Rect{{0, 0}, kPreviewFrame.size});
    layout.scrollView->setDocumentView(layout.lyricContainerView);

    // The list type is spelled out because the elements are pointers to different classes, from
    // which no common type would be deduced. The scroll view goes in before the not-found view
    // that shares its frame.
    for (const std::shared_ptr<plat::View>& view : std::initializer_list<std::shared_ptr<plat::View>>{
             layout.scrollView, layout.viewOfNotFound, layout.textFieldOfSinger, layout.textFieldOfSong,
             layout.buttonOfSearch, layout.buttonOfExit, layout.buttonOfPrevious, layout.buttonOfNext,
             layout.textFieldOfIndex, layout.buttonOfUse, title}) {
        layout.view->addSubview(view);
    }
    return layout;
}
