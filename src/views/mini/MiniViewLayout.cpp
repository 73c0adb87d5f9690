/*
 * Builds the mini player's whole view tree in code: a list container below, a player container
 * above, and in the player the picture, labels, progress slider and buttons. make() creates the
 * containers first, then the controls, adds them to the player and finally stores them in the
 * MiniView's outlets. The owner becomes the target of each button, so presses arrive there as the
 * named actions, and the caller receives the view together with both containers.
 */
#include "views/mini/MiniViewLayout.h"

#include "foundation/controls/ButtonImages.h"
#include "foundation/controls/PolymCheckBox.h"
#include "foundation/controls/ScrollLabel.h"
#include "foundation/controls/StatusButton.h"
#include "platform/controls/ImageView.h"
#include "platform/controls/Label.h"
#include "views/mini/MiniView.h"
#include "views/mini/Slider.h"

#include <string>

namespace {

constexpr double kButton = 20;
/// Repeat all, repeat one, shuffle and in order, side by side in the mode pictures.
constexpr std::size_t kPlayModePictures = 4;
// The window's title strip (transparent, over the content) takes the
// presses in its height: buttons stay below it.
const plat::Color kPlayed{0.16, 0.53, 0.96, 1};
const plat::Color kTrack = plat::Color::grey(0.85, 1);

/// The four state pictures "<base>", "<base>Hover", "<base>Down" and "<base>Disable".
template <class Button>
std::shared_ptr<Button> imageButton(const plat::Rect& frame, const std::string& base, const char* action,
                                    const plat::ObjectRef& owner) {
    auto button = Button::create(frame);
    setButtonImages(*button, base);
    // The cast leaves the target null when the owner is not a Responder.
    button->setTarget(std::dynamic_pointer_cast<plat::Responder>(owner));
    button->setAction(action);
    button->updateImage();
    return button;
}

/// A check box shows its "on" pictures under "<base>On…".
std::shared_ptr<PolymCheckBox> checkBox(const plat::Rect& frame, const std::string& base, const char* action,
                                        const plat::ObjectRef& owner) {
    auto box = imageButton<PolymCheckBox>(frame, base, action, owner);
    setSelectedImages(*box, base);
    return box;
}

std::shared_ptr<plat::TextField> singerField(const plat::Rect& frame) {
    auto field = plat::makeLabel(frame);
    field->setFont(plat::Font::systemFont(11));
    field->setTextColor(plat::Color::grey(0.45, 1));
    return field;
}

}  // namespace

MiniViewLayout MiniViewLayout::make(const plat::ObjectRef& owner) {
    // 90 + 240 gives a root 330 high, with the list at y 0 to 240 and the player at 240 to 330.
    const double height = kPlayerHeight + kListHeight;
    MiniViewLayout layout;
    layout.view = std::make_shared<MiniView>(plat::Rect{0, 0, kWidth, height});
    MiniView& mini = *layout.view;

    layout.playListContainer = std::make_shared<plat::View>(plat::Rect{0, 0, kWidth, kListHeight});
    // The list takes up height changes, while the player keeps its 90 and only the margin below it
    // stretches. Shrinking the view from 330 to 90 leaves the list 0 high and moves the player
    // from y 240 to 0.
    layout.playListContainer->setAutoresizingMask(plat::kViewWidthSizable | plat::kViewHeightSizable);
    layout.playContainer = std::make_shared<plat::View>(plat::Rect{0, kListHeight, kWidth, kPlayerHeight});
    layout.playContainer->setAutoresizingMask(plat::kViewWidthSizable | plat::kViewMinYMargin);
    mini.addSubview(layout.playListContainer);
    mini.addSubview(layout.playContainer);
    plat::View& player = *layout.playContainer;

    const auto picture = std::make_shared<plat::ImageView>(plat::Rect{10, 10, 70, 70});
    const auto song = std::make_shared<ScrollLabel>(plat::Rect{90, 58, 170, 20});
    const auto singer = singerField({90, 40, 170, 16});
    const auto progress = Slider::create({90, 30, 220, 8});
    // The slider is created with a line height of 0, so its track has no thickness until this
    // call.
    progress->setLineHeight(2);
    progress->setBackgroundColor(kTrack);
    // Sharing the track's colour keeps the cached part from standing out.
    progress->setCacheColor(kTrack);
    progress->setForegroundColor(kPlayed);
    // This call also builds the knob's oval, which creating the slider does not do; without it the
    // knob has no shape.
    progress->setBallColor(kPlayed);
    progress->setShowBall(true);
    progress->setShowWhenEnter(true);

    // The row steps by 26, a 20 wide button and a gap of 6, from x 90 to 246.
    const auto pre = imageButton<PolymButton>({90, 6, kButton, kButton}, "MiniPre", "preClick:", owner);
    const auto play = checkBox({116, 6, kButton, kButton}, "MiniPlay", "playClick:", owner);
    const auto next = imageButton<PolymButton>({142, 6, kButton, kButton}, "MiniNext", "nextClick:", owner);
    const auto mode = imageButton<StatusButton>({168, 6, kButton, kButton}, "MiniMode", "playModeClick:", owner);
    mode->setStatusCount(kPlayModePictures);
    const auto like = checkBox({194, 6, kButton, kButton}, "MiniLike", "likeButtonDidClicked:", owner);
    const auto lyric = checkBox({220, 6, kButton, kButton}, "MiniLyric", "lyricClick:", owner);
    const auto remove = imageButton<PolymButton>({246, 6, kButton, kButton}, "MiniDelete", "deleteClick:", owner);
    // The top edge at 40 + 20 = 60 leaves 30 free below the player's top, and x 268 clears the
    // labels, which end at 260.
    const auto restore = imageButton<PolymButton>({268, 40, kButton, kButton}, "MiniRestore", "restoreClick:", owner);
    const auto close = imageButton<PolymButton>({292, 40, kButton, kButton}, "MiniClose", "closeClick:", owner);
    for (const std::shared_ptr<plat::View>& control : std::initializer_list<std::shared_ptr<plat::View>>{
             picture, song, singer, progress, pre, play, next, mode, like, lyric, remove, restore, close}) {
        player.addSubview(control);
    }

    mini.singerView = picture;
    mini.songLabel = song;
    mini.singerLabel = singer;
    mini.progress = progress;
    mini.preButton = pre;
    mini.playButton = play;
    mini.likeButton = like;
    mini.lyricButton = lyric;
    mini.playMode = mode;
    mini.deleteButton = remove;
    mini.restoreButton = restore;
    return layout;
}
