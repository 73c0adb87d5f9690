/*
 * Sets up the mini player's view and binds its outlets to the playing state. The constructor
 * styles the layer; awakeFromNib() dresses the picture and the song label first, then hands the
 * outlets to the handler. Where this code touches an outlet itself, it locks it first and skips
 * one that is gone.
 */
#include "views/mini/MiniView.h"

#include "foundation/controls/PolymCheckBox.h"
#include "foundation/controls/ScrollLabel.h"
#include "foundation/controls/StatusButton.h"
#include "platform/controls/ImageView.h"
#include "platform/controls/TextField.h"
#include "platform/graphics/Image.h"
#include "platform/layer/Layer.h"
#include "player/controls/PlayViewHandler.h"
#include "views/mini/Slider.h"

namespace {

constexpr const char* kDefaultPicture = "userpic";
constexpr double kSongFontSize = 12;

}  // namespace

MiniView::MiniView(const plat::Rect& frame) : DragView(frame) {
    // Must come first: layer() is dereferenced below without a check.
    setWantsLayer(true);
    layer()->setBorderColor(plat::Color::black());
    layer()->setBackgroundColor(plat::Color::white());
}

// Defined here because deleting the handler needs the full PlayViewHandler type, which the header
// only declares.
MiniView::~MiniView() = default;

void MiniView::awakeFromNib() {
    if (const auto picture = singerView.lock()) {
        // A backing layer: it follows the view's frame, as the picture must.
        picture->setWantsLayer(true);
        picture->layer()->setContentsGravity("resizeAspectFill");
        picture->layer()->setContents(plat::Image::named(kDefaultPicture));
    }
    if (const auto label = songLabel.lock()) label->setFont(plat::Font::systemFont(kSongFontSize));
    // Copies the outlets as they are now, so one assigned later does not reach the handler.
    viewHandler_ = std::make_unique<PlayViewHandler>(PlayViewHandler::Controls{
        .playButton = playButton,
        .preButton = preButton,
        .lyricButton = lyricButton,
        .progress = progress,
        .likeButton = likeButton,
        .downloadButton = {},
        .songNameLabel = songLabel,
        .singerLabel = singerLabel,
        .imageView = singerView,
        .modeButton = playMode,
        .deleteButton = deleteButton,
    });
}

void MiniView::setMode(unsigned mode) {
    if (const auto restore = restoreButton.lock()) restore->setHidden(mode == 0);
    if (const auto lyric = lyricButton.lock()) lyric->setEnabled(mode != 0);
}

void MiniView::setIsLiked(bool liked) {
    // The flag is kept even when the button is gone, so isLiked() does not depend on it.
    isLiked_ = liked;
    if (const auto like = likeButton.lock()) like->setState(liked ? plat::Button::kStateOn : plat::Button::kStateOff);
}
