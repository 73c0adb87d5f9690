/*
 * Forwards each start-up request to the class that owns the object concerned, so the start-up
 * tasks depend only on the StartupNeighbours interface and not on the player, download or update
 * classes.
 */
#include "shell/ShellStartupNeighbours.h"

#include "download/downloader/Downloader.h"
#include "player/keys/MediaKeyManager.h"
#include "player/outputs/AudioSessionRouteChange.h"
#include "player/outputs/BluetoothDeviceObserver.h"
#include "player/playback/ZQAudioPlayer.h"
#include "shell/statusbar/StatusBarWrapper.h"
#include "shell/update/UpdateViewController.h"

void ShellStartupNeighbours::listenToMediakey() { MediaKeyManager::shared().listenToMediakey(); }

void ShellStartupNeighbours::makeOutputObservers() {
    // Both live for the whole run.
    AudioSessionRouteChange::shared();
    BluetoothDeviceObserver::shared();
}

std::shared_ptr<StatusBarWrapper> ShellStartupNeighbours::makeStatusBarWrapper() { return StatusBarWrapper::create(); }

// Downloader::shared() is evaluated first, so the downloader exists before the player receives it
// as its play task source.
void ShellStartupNeighbours::makeDownloader() { ZQAudioPlayer::installPlayTaskSource(Downloader::shared()); }

bool ShellStartupNeighbours::shouldCheckUpdate() { return UpdateViewController::shouldCheckUpdate(); }

void ShellStartupNeighbours::checkUpdateAutomatically() { UpdateViewController::checkUpdateAutomatically(); }
