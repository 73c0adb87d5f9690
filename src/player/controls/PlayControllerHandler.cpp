/*
 * Turns clicks into calls on the installed shell, on the shared player or on the stored settings.
 * The play state comes from the shared record, read under its lock, and is checked against the
 * player's own status. Commands sent through `PlayerShell::ifInstalled` vanish when there is no
 * shell, but the settings written by `modeClick` and `lyricClick` are stored all the same. Volume
 * changes run on the calling thread, while `stop` is queued.
 */
#include "player/controls/PlayControllerHandler.h"

#include "foundation/dispatch/ZQDispatch.h"
#include "foundation/hub/AppNotifyCenter.h"
#include "player/controls/PlayerShell.h"
#include "player/playback/PlayingInfo.h"
#include "player/playback/ZQAudioPlayer.h"

#include <algorithm>
#include <mutex>

namespace {

constexpr const char* kBaseSection = "Base";
constexpr const char* kPlayModeKey = "PlayMode";
/// The page's "in order" mode plays the list once; it has no play-mode
/// number of its own and is kept as repeat all with this switch on.
constexpr const char* kPlayInOrderKey = "PlayInOrder";
/// The play-mode numbers the page knows.
constexpr std::int64_t kRepeatAll = 0;
constexpr std::int64_t kShuffle = 2;
constexpr const char* kDesktopSection = "DesktopView";
constexpr const char* kDesktopStatusKey = "status";
constexpr double kVolumeStep = 0.1;

// Copies the status and drops the record's lock on return, so callers do not hold it while they
// ask the player or the shell.
std::uint64_t playStatus() {
    const auto& info = PlayingInfo::shared();
    std::lock_guard lock(*info);
    return info->playStatus;
}

void changeVolume(double step) {
    const auto& player = ZQAudioPlayer::shared();
    // The clamp makes the last step shorter: from 0.95 a step up ends at 1.0, and from 0.05 a step
    // down ends at 0.0.
    const double volume = std::clamp(static_cast<double>(player->getVolume()) + step, 0.0, 1.0);
    player->setVolume(static_cast<float>(volume));
}

}  // namespace

bool PlayControllerHandler::isPlayingSong() {
    // The record still says "playing" once the song has played to the end,
    // when nothing plays and a pause would be lost on the ended player.
    return playStatus() == PlayingInfo::kStatusPlaying &&
           ZQAudioPlayer::shared()->playerStatus().get() != PlayerStatus::Ended;
}

bool PlayControllerHandler::isPauseSong() { return playStatus() == PlayingInfo::kStatusPaused; }

bool PlayControllerHandler::isPlayingMv() {
    const PlayerShell* shell = PlayerShell::installed();
    // Without a shell this is false. The registration check comes first, so the hidden state is
    // asked only of a registered view.
    return shell && shell->isRegistered(PlayerShell::kMVView) && !shell->isViewHidden(PlayerShell::kMVView);
}

void PlayControllerHandler::playSong() { PlayerShell::ifInstalled(&PlayerShell::play); }

void PlayControllerHandler::pauseSong() { PlayerShell::ifInstalled(&PlayerShell::pause); }

void PlayControllerHandler::playClick() {
    // A paused, stopped or ended song takes the play branch, so a click after the end sends play
    // and not pause.
    if (isPlayingSong()) pauseSong();
    else playSong();
}

void PlayControllerHandler::nextClick() {
    if (!isPlayingMv()) PlayerShell::ifInstalled(&PlayerShell::playNext);
}

void PlayControllerHandler::preClick() {
    if (!isPlayingMv()) PlayerShell::ifInstalled(&PlayerShell::playPre);
}

void PlayControllerHandler::likeClick() { PlayerShell::ifInstalled(&PlayerShell::like); }

void PlayControllerHandler::deleteSongClick() { PlayerShell::ifInstalled(&PlayerShell::deleted); }

void PlayControllerHandler::modeClick() {
    auto& hub = AppNotifyCenter::shared();
    const std::int64_t mode = hub.dataForSection(kBaseSection, kPlayModeKey).toInt(0);
    const bool inOrder = hub.dataForSection(kBaseSection, kPlayInOrderKey).toBool(false);
    // In order is reached only from shuffle. Stored pairs of mode and switch run (0, off), (1,
    // off), (2, off), (0, on) and back to (0, off).
    const bool nextInOrder = !inOrder && mode == kShuffle;
    // The switch outranks the number, so leaving in order gives 0 and not 1. A stored number above
    // 2 also returns to 0, which keeps an unexpected value from counting on upwards.
    const std::int64_t next = inOrder || mode >= kShuffle ? kRepeatAll : mode + 1;
    // Both keys go in one update because neither says enough alone: 0 means repeat all or in order
    // depending on the switch.
    hub.updateValue(plat::Value{{kPlayModeKey, next}, {kPlayInOrderKey, nextInOrder}}, kBaseSection,
                    HubValueKind::Settings, true);
    // The page has no number for "in order": it hears of it from the stored
    // setting alone, which a number sent after it would undo.
    if (!nextInOrder) PlayerShell::ifInstalled(&PlayerShell::playMode, next);
}

void PlayControllerHandler::lyricClick() {
    auto& hub = AppNotifyCenter::shared();
    // Read once before anything changes, so the window action and the stored value below rest on
    // the same state: with true stored, the window is hidden and false is written.
    const bool shown = hub.dataForKey(kDesktopSection, HubValueKind::Settings)[kDesktopStatusKey].toBool(false);
    PlayerShell::ifInstalled([&](PlayerShell& shell) {
        if (shown) shell.hideView(PlayerShell::kDesktopView);
        else shell.showView(PlayerShell::kDesktopView);
    });
    hub.updateValue(plat::Value{{kDesktopStatusKey, !shown}}, kDesktopSection, HubValueKind::Settings, true);
}

void PlayControllerHandler::volumeUpClick() { changeVolume(kVolumeStep); }

void PlayControllerHandler::volumeDownClick() { changeVolume(-kVolumeStep); }

void PlayControllerHandler::stop() {
    // The task captures nothing and looks the player up when it runs, so it does not depend on the
    // caller's lifetime.
    ZQDispatch::getAudioPlayerQueue()->async([] { ZQAudioPlayer::shared()->stop(); });
}

void PlayControllerHandler::singerPageClick() {
    PlayerShell::ifInstalled([](PlayerShell& shell) {
        // A portrait view that is registered but whose window is not visible is shown, not hidden.
        if (shell.isRegistered(PlayerShell::kPortraitView) && shell.isWindowVisible(PlayerShell::kPortraitView)) {
            shell.hideView(PlayerShell::kPortraitView);
        } else {
            shell.showView(PlayerShell::kPortraitView);
        }
    });
}

void PlayControllerHandler::windowModeClick() {
    PlayerShell::ifInstalled([](PlayerShell& shell) {
        // A registered mini view is taken as the sign that the mini player is in use, so the click
        // leads back to the main window.
        if (shell.isRegistered(PlayerShell::kMiniView)) shell.restoreShow(false);
        else shell.showView(PlayerShell::kMiniView);
    });
}

void PlayControllerHandler::searchClick() {
    PlayerShell::ifInstalled([](PlayerShell& shell) {
        // Must be read before `restoreShow(true)`, which takes the window out of full screen and
        // would make the answer useless. A portrait view showing in full screen stays open;
        // otherwise it is closed before the search opens.
        const bool fullScreen = shell.isMainWindowFullScreen();
        shell.restoreShow(true);
        if (shell.isRegistered(PlayerShell::kPortraitView) && shell.isViewShowing(PlayerShell::kPortraitView) &&
            !fullScreen) {
            shell.closeViewController(PlayerShell::kPortraitView);
        }
        shell.hotKeySearch();
    });
}
