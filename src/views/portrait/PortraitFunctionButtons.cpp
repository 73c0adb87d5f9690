/*
 * Drives the like, download, share and comment buttons and the comment badge. load() comes first:
 * it stores the views, hands like and download to a PlayViewHandler and sets the starting state.
 * Clicks are passed on, like to PlayControllerHandler and the others as numbered requests to the
 * player shell, while the comment count picks the comment picture and the badge text. Share,
 * download, comment and badge are held weakly, so each use locks them and skips one that is gone.
 */
#include "views/portrait/PortraitFunctionButtons.h"

#include "foundation/controls/BadgeView.h"
#include "foundation/controls/PolymButton.h"
#include "foundation/controls/PolymCheckBox.h"
#include "platform/graphics/Image.h"
#include "player/controls/PlayControllerHandler.h"
#include "player/controls/PlayViewHandler.h"
#include "player/controls/PlayerShell.h"
#include "views/portrait/MainLoopDelay.h"

#include <utility>

namespace {

/// The comment button's picture while the song has no comments.
constexpr const char* kNoCommentsImage = "comment";
constexpr const char* kSomeComments = "comments";
// A download or share asked twice within this time reaches the page once.
constexpr double kClickGuardSeconds = 2.0;

// What the page is asked to do, by its 24/1 action types.
constexpr std::uint64_t kShareSong = 1;
constexpr std::uint64_t kOpenComments = 2;
constexpr std::uint64_t kDownloadSong = 3;

void askThePage(std::uint64_t type) { PlayerShell::ifInstalled(&PlayerShell::notifyToDo, type, plat::Value{}); }

/// Disables the button and enables it again after the guard time.
void guardAgainstRepeats(const std::shared_ptr<PolymButton>& button) {
    if (!button) return;
    button->setEnabled(false);
    // The timer holds the button weakly, so a button released within the two seconds is not kept
    // alive and the task then does nothing.
    afterOnMainLoop(kClickGuardSeconds, [weakButton = std::weak_ptr<PolymButton>(button)] {
        if (const auto again = weakButton.lock()) again->setEnabled(true);
    });
}

}  // namespace

PortraitFunctionButtons::PortraitFunctionButtons() = default;

PortraitFunctionButtons::~PortraitFunctionButtons() = default;

void PortraitFunctionButtons::load(Views views, bool enabled) {
    views_ = std::move(views);
    PlayViewHandler::Controls likeAndDownload;
    likeAndDownload.likeButton = views_.like;
    likeAndDownload.downloadButton = views_.download;
    playViewHandler_ = std::make_unique<PlayViewHandler>(std::move(likeAndDownload));
    // This works on the views stored above, so it has to follow that assignment. The like button
    // is not part of the enabled state.
    setEnabled(enabled);
    commentImageName_ = kNoCommentsImage;
    if (const auto comment = views_.comment.lock()) comment->setImage(plat::Image::named(commentImageName_));
}

std::string PortraitFunctionButtons::commentBadgeText(std::int64_t count) {
    // 0 gives an empty text and 1 to 999 the number itself. 1500 reads "999+", 12345 reads "1w"
    // because the division drops the rest, and 1000000 or more reads "99w+". A negative count also
    // reads "999+".
    if (count == 0) return "";
    if (count < 0 || (count >= 1000 && count <= 9999)) return "999+";
    if (count <= 999) return std::to_string(count);
    if (count <= 999999) return std::to_string(count / 10000) + "w";
    return "99w+";
}

void PortraitFunctionButtons::setEnabled(bool enabled) {
    enabled_ = enabled;
    for (const auto& button : {views_.share.lock(), views_.comment.lock(), views_.download.lock()}) {
        if (button) button->setEnabled(enabled_);
    }
}

void PortraitFunctionButtons::updateCommentCount(std::int64_t count) {
    commentImageName_ = count == 0 ? kNoCommentsImage : kSomeComments;
    show();
    if (const auto comment = views_.comment.lock()) {
        const auto picture = plat::Image::named(commentImageName_);
        // All four states get the same picture, so hovering or pressing does not bring back the
        // one for an earlier count.
        comment->normalImage = picture;
        comment->disableImage = picture;
        comment->hoverImage = picture;
        comment->downImage = picture;
        comment->updateImage();
    }
    if (const auto badge = views_.badge.lock()) badge->setBadgeValue(commentBadgeText(count));
}

void PortraitFunctionButtons::show() {
    for (const auto& button : {views_.download.lock(), views_.share.lock(), views_.comment.lock()}) {
        if (button) button->setEnabled(enabled_);
    }
    if (const auto comment = views_.comment.lock()) comment->setImage(plat::Image::named(commentImageName_));
}

void PortraitFunctionButtons::likeClick() { PlayControllerHandler::likeClick(); }

void PortraitFunctionButtons::downloadClick() {
    guardAgainstRepeats(views_.download.lock());
    askThePage(kDownloadSong);
}

void PortraitFunctionButtons::shareClick() {
    guardAgainstRepeats(views_.share.lock());
    askThePage(kShareSong);
}

// Unlike download and share, this has no repeat guard: each press is passed on.
void PortraitFunctionButtons::commentClick() { askThePage(kOpenComments); }
