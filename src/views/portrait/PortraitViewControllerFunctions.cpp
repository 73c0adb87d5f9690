// The portrait page's function buttons and clickable labels: like,
// download, share and comment with its badge, the singer and album pages.
// The web page owns the list and the song pages, so these ask it.

#include "views/portrait/PortraitViewController.h"

#include "foundation/controls/BadgeView.h"
#include "foundation/controls/PolymButton.h"
#include "foundation/controls/PolymCheckBox.h"
#include "foundation/dispatch/ZQBlockObj.h"
#include "foundation/dispatch/ZQDispatch.h"
#include "platform/graphics/Image.h"
#include "player/controls/PlayControllerHandler.h"
#include "player/controls/PlayerShell.h"
#include "player/playback/PlayingInfo.h"
#include "views/portrait/MainLoopDelay.h"
#include "views/portrait/PortraitTitleLabel.h"
#include "views/portrait/SingerTextField.h"

#include <memory>
#include <mutex>
#include <string>

namespace {

// Turns clicks on the function buttons and on the singer and album labels into numbered requests
// to the web page, and keeps the buttons in step with the song. The enabled flag and the comment
// picture's name are shared state: updateFuncKeys and updateCommentCount change them, then
// showFunctionButtons applies them to the controls. Outlets are weak, so a control that is absent
// is skipped.
constexpr const char* kSomeComments = "comments";
// A download or share asked twice within this time reaches the page once.
constexpr double kClickGuardSeconds = 2.0;

// What the page is asked to do, by its 24/1 action types.
constexpr std::uint64_t kShareSong = 1;
constexpr std::uint64_t kOpenComments = 2;
constexpr std::uint64_t kDownloadSong = 3;
constexpr std::uint64_t kOpenSinger = 4;
constexpr std::uint64_t kOpenAlbum = 5;

// Only the singer request carries data; for the others the page gets just the type and must know
// the playing song itself.
void askThePage(std::uint64_t type, const plat::Value& data = {}) {
    PlayerShell::ifInstalled(&PlayerShell::notifyToDo, type, data);
}

/// Disables the button and enables it again after the guard time.
void guardAgainstRepeats(const std::shared_ptr<PolymButton>& button) {
    if (!button) return;
    button->setEnabled(false);
    // The timer holds the button weakly, so a page torn down within the two seconds is not kept
    // alive by it.
    afterOnMainLoop(kClickGuardSeconds, [weakButton = std::weak_ptr<PolymButton>(button)] {
        if (const auto again = weakButton.lock()) again->setEnabled(true);
    });
}

}  // namespace

// The order of the tests matters: negatives must be caught before the plain-number case, or -5
// would be printed as it is. From 10000 up, the division drops the remainder, so 12345 gives "1w"
// and 999999 gives "99w", while 1000000 gives "99w+".
std::string PortraitViewController::commentBadgeText(std::int64_t count) {
    if (count == 0) return "";
    if (count < 0 || (count >= 1000 && count <= 9999)) return "999+";
    if (count <= 999) return std::to_string(count);
    if (count <= 999999) return std::to_string(count / 10000) + "w";
    return "99w+";
}

// The download and share handlers capture this directly, so they must not be called after the
// controller is destroyed.
void PortraitViewController::answerFunctionActions() {
    answerAction("concerDidClicked:", [](const plat::Object*) { PlayControllerHandler::likeClick(); });
    answerAction("downloadDidClicked:", [this](const plat::Object*) {
        guardAgainstRepeats(buttonOfDownload.lock());
        askThePage(kDownloadSong);
    });
    answerAction("shareDidClicked:", [this](const plat::Object*) {
        guardAgainstRepeats(buttonOfShare.lock());
        askThePage(kShareSong);
    });
    answerAction("commentDidClicked:", [](const plat::Object*) { askThePage(kOpenComments); });
}

// The label outlets must be set before this runs, since a missing label gets no handler.
void PortraitViewController::setLabelClicks() {
    if (const auto label = labelOfAlbumName.lock()) {
        label->clickedBlock = [](PortraitTitleLabel&) {
            std::string album;
            {
                // The name is copied inside this block so that the lock is released before the
                // page is asked.
                const auto& info = PlayingInfo::shared();
                const std::lock_guard lock(*info);
                album = info->albumName;
            }
            if (!album.empty()) askThePage(kOpenAlbum);
        };
    }
    if (const auto label = labelOfSingerName.lock()) {
        const std::weak_ptr<PortraitViewController> weakSelf =
            std::static_pointer_cast<PortraitViewController>(shared_from_this());
        label->clickedBlock = [weakSelf](PortraitTitleLabel& sender) {
            plat::Array singers;
            {
                const auto& info = PlayingInfo::shared();
                const std::lock_guard lock(*info);
                singers = info->singers;
            }
            if (singers.empty()) return;
            // A single singer is opened directly with its record; two or more need a choice, so
            // the list opens beside the label.
            if (singers.size() == 1) {
                askThePage(kOpenSinger, singers.front());
            } else if (const auto me = weakSelf.lock()) {
                me->singersDidClicked(sender);
            }
        };
    }
}

// Statuses 8 and 10 switch the functions off. The flag drops at once, so the buttons are disabled
// by the call below, while the texts and the comment count are cleared later, when the main loop
// is idle. Any other status only reapplies the present flag.
void PortraitViewController::updateFuncKeys(std::int64_t status) {
    if (status == 8 || status == 10) {
        enableFunction_ = false;
        const std::weak_ptr<PortraitViewController> weakSelf =
            std::static_pointer_cast<PortraitViewController>(shared_from_this());
        ZQDispatch::mainWhenIdle(ZQBlockObj::blockObj([weakSelf] {
            const auto me = weakSelf.lock();
            if (!me) return;
            me->updateCommentCount(0);
            if (const auto song = me->labelOfSongName.lock()) song->setStringValue(kNoSongName);
            me->setSingers({});
            me->setAlbumName({});
        }));
    }
    showFunctionButtons();
}

void PortraitViewController::updateCommentCount(std::int64_t count) {
    // The name is stored before showFunctionButtons runs, because that reads it. Every count but
    // zero, negatives included, gets the picture for existing comments.
    buttonOfCommentImageName_ = count == 0 ? kNoCommentsImage : kSomeComments;
    showFunctionButtons();
    if (const auto comment = buttonOfComment.lock()) {
        const auto picture = plat::Image::named(buttonOfCommentImageName_);
        // All four button states share one picture, so hovering, pressing or disabling does not
        // bring back the picture of the earlier count.
        comment->normalImage = picture;
        comment->disableImage = picture;
        comment->hoverImage = picture;
        comment->downImage = picture;
        comment->updateImage();
    }
    if (const auto badge = commentBadgeView.lock()) badge->setBadgeValue(commentBadgeText(count));
}

// Safe to repeat, as it only applies stored state; call it after changing enableFunction_ or the
// picture's name.
void PortraitViewController::showFunctionButtons() {
    for (const auto& button : {buttonOfDownload.lock(), buttonOfShare.lock(), buttonOfComment.lock()}) {
        if (button) button->setEnabled(enableFunction_);
    }
    if (const auto comment = buttonOfComment.lock()) comment->setImage(plat::Image::named(buttonOfCommentImageName_));
}
