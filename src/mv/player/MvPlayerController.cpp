/*
 * Plays a music video by its hash: playWithHash() asks for an address on a background queue,
 * returns to the main queue, and _innerPlayWithUrl() builds a new item and player there. Observers
 * of the item drive the rest: readiness calls play(), the buffer keys mark and end a stall, and a
 * notification marks the end. What the view hears goes through report(), an asynchronous
 * main-queue dispatch. Three flags link these paths: isPlaying_ says playback is wanted,
 * isBufferingTag_ that data is awaited, and seeking_ mutes the position ticks.
 */
#include "mv/player/MvPlayerController.h"

#include "foundation/LogHelper.h"
#include "foundation/dispatch/BlockTimer.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/notify/NotificationCenter.h"
#include "platform/runloop/Clock.h"
#include "player/controls/PlayControllerHandler.h"

#include <algorithm>
#include <cctype>
#include <cmath>

namespace {

// Accepts exactly 32 hex digits of either case. The unsigned char matters: std::isxdigit is
// undefined for negative values.
bool isVideoHash(const std::string& hash) {
    return hash.size() == 32 && std::ranges::all_of(hash, [](unsigned char c) { return std::isxdigit(c) != 0; });
}

}  // namespace

std::shared_ptr<MvPlayerController> MvPlayerController::create(Neighbours neighbours) {
    std::shared_ptr<MvPlayerController> controller(new MvPlayerController(std::move(neighbours)));
    // The observer is added here and not in the constructor, because no weak pointer exists until
    // a shared_ptr owns the controller.
    const std::weak_ptr<MvPlayerController> weak = controller;
    controller->downloadUpdates_ = plat::NotificationCenter::defaultCenter().addObserver(
        kDownloadUpdateNotification, [weak](const plat::Notification& notification) {
            if (const auto self = weak.lock()) self->onDownloadUpdate(notification.userInfo);
        });
    return controller;
}

MvPlayerController::MvPlayerController(Neighbours neighbours) : neighbours_(std::move(neighbours)) {}

MvPlayerController::~MvPlayerController() {
    _innerClear();
    resetPlayInterval();
}

void MvPlayerController::playWithHash(const std::string& hash, const std::string& ext, const std::string& filePath,
                                      const std::string& fileName, std::int64_t, bool speedUp, MvQuality type,
                                      Completion completeHandler) {
    // Runs while playingHash_, extName_ and qualityType_ still describe the last video.
    sendApmIfNeed();
    // The hash becomes a proxy path and a cache file name on the download
    // side: nothing but a hash goes there.
    if (!isVideoHash(hash)) {
        // The refusal is told through the status alone; completeHandler is not called.
        setPlayBackStatus(MvPlayBackStatus::Failed);
        reportStatus(MvPlayBackStatus::Failed);
        return;
    }
    step_ = MvPlayStage::Started;
    // An empty playingHash_ means nothing was asked for yet, so there is no task to stop.
    if (!playingHash_.empty()) neighbours_.downloads->stopPreviousPlayingTask();
    playingHash_ = hash;
    extName_ = ext;
    qualityType_ = type;
    step_ = MvPlayStage::AddressRequested;
    const std::weak_ptr<MvPlayerController> weak = weak_from_this();
    // The block holds the download side itself but the controller only weakly, so a pending
    // request does not keep the controller alive.
    plat::DispatchQueue::global()->async([weak, downloads = neighbours_.downloads, hash, filePath, fileName, speedUp,
                                          completeHandler = std::move(completeHandler)] {
        downloads->playMV(hash, filePath, fileName, speedUp, [weak, completeHandler](std::optional<std::string> url) {
            // The address may arrive on any thread, while the player and the fields are used on
            // the main one.
            plat::DispatchQueue::main()->async([weak, completeHandler, url = std::move(url)] {
                const auto self = weak.lock();
                if (!self) return;
                self->step_ = MvPlayStage::AddressArrived;
                // Without an address there is nothing to load; the view
                // hears of the failure and leaves its loading state.
                if (!url) {
                    self->setPlayBackStatus(MvPlayBackStatus::Failed);
                    self->reportStatus(MvPlayBackStatus::Failed);
                    return;
                }
                self->_innerPlayWithUrl(*url);
                // Runs once the player exists, so a setVolume() or seek() made from it takes
                // effect.
                if (completeHandler) completeHandler();
            });
        });
    });
}

void MvPlayerController::_innerPlayWithUrl(const std::string& url) {
    PLIMO_LOG_INFO(kLogModule, "url:%s", url.c_str());
    currentURL_ = url;
    step_ = MvPlayStage::Started;
    setPlayBackStatus(MvPlayBackStatus::Loading);
    reportStatus(MvPlayBackStatus::Loading);
    startDate_ = plat::wallClockNow();
    responseDate_.reset();
    playInterruptCountBecauseOfNetwork_ = 0;
    _innerClear();
    // Must follow _innerClear(), which lowers the flag. Raised, it lets the first
    // onLikelyToKeepUp() report that loading is over.
    isBufferingTag_ = true;

    avItem_ = plat::VideoPlayerItem::create(std::make_shared<plat::VideoAsset>(url));
    avPlayer_ = std::make_shared<plat::VideoPlayer>(avItem_);
    // Comes after avPlayer_ is set: observations with an initial value may call their handlers at
    // once, and those return when there is no player.
    observeItem();
    const std::weak_ptr<MvPlayerController> weak = weak_from_this();
    timeObserver_ = avPlayer_->addPeriodicTimeObserver(kTimeObserverInterval, [weak](double seconds) {
        if (const auto self = weak.lock()) self->onPositionTick(seconds);
    });
    step_ = MvPlayStage::PlayerReady;
    resetPlayInterval();
}

// Each callback holds the controller weakly, and the subscriptions last until _innerClear() drops
// them along with the item.
void MvPlayerController::observeItem() {
    const std::weak_ptr<MvPlayerController> weak = weak_from_this();
    const auto on = [&](plat::VideoItemKey key, bool initial, void (MvPlayerController::*handler)()) {
        itemObservations_.push_back(avItem_->observe(key, initial, [weak, handler] {
            if (const auto self = weak.lock()) ((*self).*handler)();
        }));
    };
    // Observed without the initial value, because onStatus() takes Unknown for a failure and a new
    // item may not have settled yet.
    on(plat::VideoItemKey::Status, false, &MvPlayerController::onStatus);
    on(plat::VideoItemKey::LoadedTimeRanges, true, &MvPlayerController::onLoadedTimeRanges);
    on(plat::VideoItemKey::Duration, true, &MvPlayerController::onDuration);
    on(plat::VideoItemKey::PlaybackBufferEmpty, false, &MvPlayerController::onBufferEmpty);
    on(plat::VideoItemKey::PlaybackLikelyToKeepUp, false, &MvPlayerController::onLikelyToKeepUp);
    // Naming the item as the sender keeps the end of another item from counting as the end of this
    // one.
    itemObservations_.push_back(plat::NotificationCenter::defaultCenter().addObserver(
        plat::kVideoPlayerItemDidPlayToEndTimeNotification,
        plat::Value(std::static_pointer_cast<plat::Object>(avItem_)), nullptr, [weak](const plat::Notification&) {
            if (const auto self = weak.lock()) self->_innerPlayToEndTime();
        }));
}

// Item and player are made and dropped together, so the item alone tells whether there is anything
// to clear. The observers end before the objects they watch are released. playingHash_ stays, as
// stop() still needs it after this call.
void MvPlayerController::_innerClear() {
    if (!avItem_) return;
    avPlayer_->pause();
    timeObserver_ = {};
    itemObservations_.clear();
    avItem_.reset();
    isBufferingTag_ = false;
    // Without this, the play() that onStatus() makes for the next video would return early.
    isPlaying_ = false;
    position_ = 0;
    cache_ = 0;
    avPlayer_.reset();
}

void MvPlayerController::onStatus() {
    if (!avPlayer_) return;
    switch (avItem_->status()) {
        case plat::VideoPlayerItem::Status::ReadyToPlay: {
            // Ready counts only with both an audio and a video track; if either is missing, the
            // method returns before play().
            const plat::VideoAsset& asset = *avItem_->asset();
            if (asset.tracksWithKind(plat::VideoTrackKind::Audio).empty() ||
                asset.tracksWithKind(plat::VideoTrackKind::Video).empty())
                return;
            // Reported before play(), so the view hears Ready ahead of Playing.
            setPlayBackStatus(MvPlayBackStatus::Ready);
            reportStatus(MvPlayBackStatus::Ready);
            play();
            return;
        }
        case plat::VideoPlayerItem::Status::Unknown:
        case plat::VideoPlayerItem::Status::Failed:
            setPlayBackStatus(MvPlayBackStatus::Failed);
            reportStatus(MvPlayBackStatus::Failed);
            return;
    }
}

void MvPlayerController::onDuration() {
    if (!avPlayer_ || !avItem_->duration()) return;
    const double ms = *avItem_->duration() * 1000;
    // A NaN length, as a stream of unknown length can give, is sent as 0.
    const double duration = std::isnan(ms) ? 0 : ms;
    report([position = position_, duration](MvPlayBackProtocol& view) { view.updatePosition(position, duration); });
}

void MvPlayerController::onLoadedTimeRanges() {
    if (!avPlayer_) return;
    const auto ranges = avItem_->loadedTimeRanges();
    // The end of the first loaded range in ms; later ranges are not counted. A start of 12 s and a
    // length of 30 s give 42000.
    cache_ = ranges.empty() ? 0
                            : static_cast<double>(static_cast<float>(ranges.front().start) +
                                                  static_cast<float>(ranges.front().duration)) *
                                  1000;
    report([cache = cache_, duration = duration()](MvPlayBackProtocol& view) {
        view.updateCachePosition(cache, duration);
    });
}

void MvPlayerController::onLikelyToKeepUp() {
    // The flag makes this act once per wait, however often the key changes.
    if (!avPlayer_ || !avItem_->isPlaybackLikelyToKeepUp() || !isBufferingTag_) return;
    isBufferingTag_ = false;
    // A video paused during the wait stays paused.
    if (isPlaying_) avPlayer_->play();
    // The argument says that playback can go on: true here, false when the buffer runs empty in
    // onBufferEmpty().
    report([](MvPlayBackProtocol& view) { view.playBuffering(true); });
}

void MvPlayerController::onBufferEmpty() {
    if (!avPlayer_ || !avItem_->isPlaybackBufferEmpty()) return;
    setPlayBackStatus(MvPlayBackStatus::Buffering);
    // isPlaying_ is left as it is, so onLikelyToKeepUp() knows whether to resume.
    isBufferingTag_ = true;
    report([](MvPlayBackProtocol& view) { view.playBuffering(false); });
}

void MvPlayerController::onPositionTick(double seconds) {
    // During a seek a tick may still carry the old place and would pull the shown position back.
    if (!avItem_ || !avPlayer_ || seeking_) return;
    position_ = seconds * 1000;
    report([position = position_, duration = duration()](MvPlayBackProtocol& view) {
        view.updatePosition(position, duration);
    });
}

void MvPlayerController::_innerPlayToEndTime() {
    // Lets a later play() get past its early return.
    isPlaying_ = false;
    setPlayBackStatus(MvPlayBackStatus::Ended);
    reportStatus(MvPlayBackStatus::Ended);
}

void MvPlayerController::onDownloadUpdate(const plat::Value& userInfo) {
    // An update without an error or a state leaves the last known one in place.
    if (const plat::Value& error = userInfo["error"]; !error.isAbsent()) errorNumber_ = error;
    if (const plat::Value& state = userInfo["state"]; !state.isAbsent()) stateNumber_ = state;
    userInfo_ = userInfo;
    // Keeps the time of the first update since _innerPlayWithUrl() cleared it; later updates do
    // not move it.
    if (!responseDate_) responseDate_ = plat::wallClockNow();
}

void MvPlayerController::play() {
    if (isPlaying_) return;
    // Songs and videos should not sound together, so a playing song gives way first.
    if (PlayControllerHandler::isPlayingSong()) PlayControllerHandler::pauseSong();
    if (avPlayer_) avPlayer_->play();
    startPlayInterval();
    isPlaying_ = true;
    // The status comes from the rate the player then has, not from the request itself.
    applyRate();
}

void MvPlayerController::pause() {
    if (!isPlaying_) return;
    if (avPlayer_) avPlayer_->pause();
    // Stops the counting but keeps the time so far, so the next play() adds to it.
    pausePlayInterval();
    isPlaying_ = false;
    applyRate();
}

// Without a player the rate counts as 0, hence Paused. A rate other than 0 and 1 changes and
// reports nothing.
void MvPlayerController::applyRate() {
    const double rate = avPlayer_ ? avPlayer_->rate() : 0;
    if (rate == 0) {
        setPlayBackStatus(MvPlayBackStatus::Paused);
        reportStatus(MvPlayBackStatus::Paused);
    } else if (rate == 1.0) {
        setPlayBackStatus(MvPlayBackStatus::Playing);
        reportStatus(MvPlayBackStatus::Playing);
    }
}

void MvPlayerController::stop() {
    _innerClear();
    // Needed besides _innerClear(), which returns early without an item, while play() can raise
    // the flag even without a player.
    isPlaying_ = false;
    if (!playingHash_.empty()) neighbours_.downloads->stopPreviousPlayingTask();
    resetPlayInterval();
}

void MvPlayerController::seek(double positionMs) {
    if (!avPlayer_) return;
    // Raised at once, before the dispatch, so that no tick overwrites the target in the meantime.
    // isPlaying_ is not touched by the pause below, which is how the completion knows whether to
    // resume.
    seeking_ = true;
    avPlayer_->pause();
    const std::weak_ptr<MvPlayerController> weak = weak_from_this();
    plat::DispatchQueue::main()->async([weak, positionMs] {
        const auto self = weak.lock();
        if (!self || !self->avPlayer_) return;
        // The player counts in seconds: 90500 ms becomes 90.5.
        self->avPlayer_->seekToTime(positionMs / 1000, [weak](bool) {
            const auto self = weak.lock();
            if (!self) return;
            self->seeking_ = false;
            if (!self->avPlayer_ || !self->isPlaying_) return;
            if (self->avItem_->isPlaybackLikelyToKeepUp()) {
                self->avPlayer_->play();
                return;
            }
            // Reading from the target has begun and cannot keep up yet: the
            // keep-up observer resumes the video once it can, as after a stall.
            self->isBufferingTag_ = true;
        });
    });
}

void MvPlayerController::setVolume(double volume) {
    // A volume set without a player is not remembered, and each video gets a new player, so
    // callers must set it again for each.
    if (avPlayer_) avPlayer_->setVolume(static_cast<float>(volume));
}

// In ms, and 0 while the length is not known.
double MvPlayerController::duration() const {
    if (!avPlayer_ || !avItem_ || !avItem_->duration()) return 0;
    return *avItem_->duration() * 1000;
}

std::int64_t MvPlayerController::getItemStatus() const {
    return avItem_ ? static_cast<std::int64_t>(avItem_->status()) : 0;
}

// Records the status and moves the stage, but tells the view nothing; callers pair it with
// reportStatus() where the view should hear. Loading, Paused and Failed leave the stage as it is.
void MvPlayerController::setPlayBackStatus(MvPlayBackStatus status) {
    switch (status) {
        case MvPlayBackStatus::Ready: step_ = MvPlayStage::PlayerReady; break;
        case MvPlayBackStatus::Playing: step_ = MvPlayStage::Playing; break;
        case MvPlayBackStatus::Buffering: ++playInterruptCountBecauseOfNetwork_; break;
        case MvPlayBackStatus::Ended:
            step_ = MvPlayStage::Ended;
            // Called with the stage already at Ended, while playBackStatus_ still holds the status
            // before it.
            sendApmIfNeed();
            break;
        default: break;
    }
    playBackStatus_ = status;
}

void MvPlayerController::report(std::function<void(MvPlayBackProtocol&)> call) {
    // Checked here to spare a dispatch nobody hears, and again in the block, since the receiver or
    // the controller may go before it runs. For the same delay, callers capture their values by
    // copy and do not read the fields later.
    if (!backProtocol_) return;
    plat::DispatchQueue::main()->async([weak = weak_from_this(), call = std::move(call)] {
        const auto self = weak.lock();
        if (self && self->backProtocol_) call(*self->backProtocol_);
    });
}

void MvPlayerController::reportStatus(MvPlayBackStatus status) {
    report([status](MvPlayBackProtocol& view) { view.playbackStatus(status); });
}

void MvPlayerController::startPlayInterval() {
    // An old timer left running would count the same time twice.
    if (timerOfPlayInterval_) timerOfPlayInterval_->invalidate();
    const std::weak_ptr<MvPlayerController> weak = weak_from_this();
    timerOfPlayInterval_ = zq_scheduledTimerWithTimeInterval(kPlayIntervalStep, true, [weak] {
        // The step is in seconds and the sum in milliseconds.
        if (const auto self = weak.lock()) self->playInterval_ += kPlayIntervalStep * 1000;
    });
}

void MvPlayerController::pausePlayInterval() {
    if (timerOfPlayInterval_) timerOfPlayInterval_->invalidate();
    timerOfPlayInterval_.reset();
}

// Unlike pausePlayInterval(), this also drops the time counted, so each video starts from 0.
void MvPlayerController::resetPlayInterval() {
    pausePlayInterval();
    playInterval_ = 0;
}
