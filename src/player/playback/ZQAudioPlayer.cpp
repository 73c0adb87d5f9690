/*
 * Plays the current song by fetching a stream for it and driving the shared stream player with
 * that stream. A request goes to the installed play task source, whose answer comes back with the
 * request's number and reaches the stream player only if no newer request or stop has intervened.
 * From there control runs the other way: the stream player's notifications become a play status,
 * start playback once the song is ready, and start or stop the position timer. The shared
 * `PlayingInfo` record ties both directions together, and its lock is held wherever the current
 * song is compared or read. Callers deal in milliseconds, the stream player in seconds.
 */
#include "player/playback/ZQAudioPlayer.h"

#include "engine/ffmpeg/MediaLibrary.h"
#include "engine/media/source/NetStreamObject.h"
#include "foundation/LogHelper.h"
#include "foundation/conveniences/FileURL.h"
#include "foundation/dispatch/BlockTimer.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/notify/NotificationCenter.h"
#include "player/effects/ZQPlayManager_Effect.h"
#include "player/playback/ZQTovuPlayerManager.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr const char* kZQAudioPlayerLogModule = "PlayInfo";

// The mutex guards the pointer itself, not the calls made through it.
struct InstalledSource {
    std::mutex mutex;
    std::shared_ptr<PlayTaskSource> source;
};

InstalledSource& installedSource() {
    static InstalledSource installed;
    return installed;
}

// Hands out a shared copy, so the caller can use the source without holding the mutex, and a
// source replaced during that use stays alive until the caller is done.
std::shared_ptr<PlayTaskSource> playTaskSource() {
    auto& installed = installedSource();
    std::lock_guard lock(installed.mutex);
    return installed.source;
}

/// What one stream-player state changes besides the play status.
struct StatusStep {
    PlayerStatus playerStatus;
    std::optional<std::uint64_t> playStatus;  // of the record
    // `Keep` leaves the position timer as it is, running or not.
    enum class Timer { Keep, Start, Stop } timer = Timer::Keep;
    bool start = false;
};

/// None where the state leaves the play status alone.
std::optional<StatusStep> statusStepFor(ZQTovuPlayerState state) {
    using Timer = StatusStep::Timer;
    switch (state.parentState) {
        case ZQTovuParentState::SourceSet: return StatusStep{PlayerStatus::SourceSet, {}};
        case ZQTovuParentState::PipelineBuilt: return StatusStep{PlayerStatus::PipelineBuilt, {}};
        case ZQTovuParentState::Preparing:
            // Sub-state 0 means preparing has begun and 2 means the engine is ready. Only the
            // second is a step, and it is the one that sets `start`.
            if (state.subState != 2) return std::nullopt;
            return StatusStep{PlayerStatus::Ready, {}, Timer::Keep, true};
        case ZQTovuParentState::OutputBufferFilled: return StatusStep{PlayerStatus::OutputBufferFilled, {}};
        case ZQTovuParentState::Playing:
            return StatusStep{PlayerStatus::Playing, PlayingInfo::kStatusPlaying, Timer::Start};
        case ZQTovuParentState::Buffering:
            // Sub-state 0 is the beginning of buffering and 2 its end; the end leaves the play
            // status to whatever state is reported next.
            if (state.subState != 0) return std::nullopt;
            return StatusStep{PlayerStatus::Buffering, {}};
        case ZQTovuParentState::Paused:
            return StatusStep{PlayerStatus::Paused, PlayingInfo::kStatusPaused, Timer::Stop};
        case ZQTovuParentState::Stopped:
            return StatusStep{PlayerStatus::Stopped, PlayingInfo::kStatusStopped, Timer::Stop};
        // The record's own play status stays as it was here, unlike in the Stopped case, but the
        // position timer ends in both.
        case ZQTovuParentState::Completed: return StatusStep{PlayerStatus::Ended, {}, Timer::Stop};
        case ZQTovuParentState::Failed: return StatusStep{PlayerStatus::Failed, PlayingInfo::kStatusStopped};
        default: return std::nullopt;
    }
}

}  // namespace

const std::shared_ptr<ZQAudioPlayer>& ZQAudioPlayer::shared() {
    // Never destroyed: the stream player it drives lives for the whole run,
    // and its observers and timer may still fire while the program ends.
    static const auto* const shared = [] {
        // The shared pointer must own the player before `_internalInit` runs, because the
        // observers made there take `weak_from_this()`, which is empty in a constructor.
        std::shared_ptr<ZQAudioPlayer> player(new ZQAudioPlayer);
        player->_internalInit();
        return new std::shared_ptr<ZQAudioPlayer>(std::move(player));
    }();
    return *shared;
}

void ZQAudioPlayer::installPlayTaskSource(std::shared_ptr<PlayTaskSource> source) {
    auto& installed = installedSource();
    std::lock_guard lock(installed.mutex);
    installed.source = std::move(source);
}

ZQAudioPlayer::ZQAudioPlayer() = default;

// `timer_` is only a weak reference, so dropping it would not end a repeating timer; it has to be
// invalidated explicitly.
ZQAudioPlayer::~ZQAudioPlayer() { invalidateTimer(); }

void ZQAudioPlayer::_internalInit() {
    PlimoPlayer::initMediaLibrary();
    player_ = ZQTovuPlayerManager::sharedTovuPlayerManager();
    auto& center = plat::NotificationCenter::defaultCenter();
    // Binds a notification to a member function that receives just the `userInfo`. The weak
    // pointer keeps a subscription, which this object stores itself, from holding the object alive
    // in a cycle.
    const auto on = [&](const char* name, plat::Value object, void (ZQAudioPlayer::*handler)(const plat::Value&)) {
        subscriptions_.push_back(center.addObserver(name, std::move(object), nullptr,
                                                    [weak = weak_from_this(), handler](const plat::Notification& n) {
                                                        if (const auto self = weak.lock())
                                                            (self.get()->*handler)(n.userInfo);
                                                    }));
    };
    // Only the stream player this one drives: tests make others.
    const plat::Value streamPlayer{plat::ObjectRef(player_)};
    on(kZQTovuPlayerStateChangeNoti, streamPlayer, &ZQAudioPlayer::onStateReport);
    on(kZQAudioPlayerPlayCloudError, {}, &ZQAudioPlayer::onCloudError);
    on(kZQTovuPlayerCacheBufferChangeNoti, streamPlayer, &ZQAudioPlayer::onCacheBufferChange);
    on(kApplicationAudioFiltersSelected, {}, &ZQAudioPlayer::onAudioFiltersSelected);
}

// ---- Playing a song ----

std::optional<BaseError> ZQAudioPlayer::playWithPlayingInfo(PlayingInfo& info) {
    // Callers already hold this lock by contract, so the record's lock has to allow the same
    // thread to take it again.
    std::lock_guard lock(info);
    if (info.songHash.empty()) {
        if (info.filePath.empty())
            return BaseError(kPlimoPlayErrorDomain, static_cast<std::int64_t>(PlimoPlayError::kNoHashNorPath));
        if (!getReadable(info.filePath)) {
            const auto& bookmark = info.URLOfBookmarkAccessing;
            // The bookmark stands in only when its file name occurs in the recorded path. With
            // `/old/a.mp3` unreadable and a readable bookmark `/new/a.mp3`, the name `a.mp3` is
            // found and the path becomes `/new/a.mp3`; a bookmark to `b.mp3` gives `kUnreadable`.
            if (!bookmark || info.filePath.find(bookmark->filename().string()) == std::string::npos ||
                !getReadable(*bookmark)) {
                return BaseError(kPlimoPlayErrorDomain, static_cast<std::int64_t>(PlimoPlayError::kUnreadable));
            }
            info.filePath = bookmark->string();
        }
    }
    // Taken after the checks, so a song rejected with an error leaves an earlier request valid. If
    // the counter stood at 4, this request is 5 and a late answer to 4 is dropped.
    const std::uint64_t request = ++requestNumber_;
    // The fields are filled by position, so their order here must follow the declaration of
    // `PlayTaskRequest`.
    const PlayTaskRequest task{info.songHash, info.filePath,    info.songName, info.extName,  {},
                               info.fileSize, info.qualityType, info.auth,     info.audio_id, info.album_audio_id};
    const auto source = playTaskSource();
    const bool accepted = source && source->startPlayTaskWithHash(
                                        task, [weak = weak_from_this(), request](PlimoPlayer::NetStreamObject* stream) {
                                            if (const auto self = weak.lock()) self->onPlayTask(request, stream);
                                        });
    // Reached when no source is installed as well as when one refuses. The number is already used
    // up, so a pending answer for the previous song is dropped too.
    if (!accepted) {
        PLIMO_LOG_ERROR(kZQAudioPlayerLogModule, "play task refused: %s",
                        task.songHash.empty() ? task.filePath.c_str() : task.songHash.c_str());
    }
    return std::nullopt;
}

void ZQAudioPlayer::onPlayTask(std::uint64_t request, PlimoPlayer::NetStreamObject* stream) {
    if (stream == nullptr) {
        PLIMO_LOG_ERROR(kZQAudioPlayerLogModule, "playWithPlayingInfo play error");
        return;
    }
    // Keeps the stream alive while this thread may wait for the record's lock. The matching
    // `Release` is due whether or not the stream is used, since `setDataSource` takes a reference
    // of its own.
    stream->AddRef();
    {
        // Under the record's lock, so no newer song is asked for between
        // the check and the hand-over.
        const auto& info = PlayingInfo::shared();
        std::lock_guard lock(*info);
        if (request == requestNumber_) playWithStream(stream, info->songHash);
    }
    stream->Release();
}

void ZQAudioPlayer::playWithStream(PlimoPlayer::NetStreamObject* stream, const std::string& songHash) {
    // Matters for direct callers; `onPlayTask` passes the hash of the record it has locked.
    if (!PlayingInfo::shared()->isCurrentSong(songHash)) return;
    // A coarse first value: any non-zero status counts as fully present until cache reports refine
    // it. It must come before `setDataSource`, which queues a first cache reading that this value
    // could otherwise overwrite.
    cachePresent_ = stream->GetStatus() != 0 ? 1.0f : 0.0f;
    // The hash travels as user data and returns in the state reports, where `onStateReport` uses
    // it to tell whose failure it is seeing.
    player_->setDataSource(stream, plat::Value(songHash), ZQCorePlayerManager::kTypeSong);
    // Does not start playback by itself: the ready report later makes
    // `playerMessageChangePlayerState` call `start()`.
    player_->prepareAsync();
}

void ZQAudioPlayer::play() { player_->start(); }

void ZQAudioPlayer::pause() { player_->pause(); }

void ZQAudioPlayer::stop() {
    // A play task still under way must not start the song after it stopped.
    ++requestNumber_;
    PlayingInfo::shared()->clear();
    if (const auto source = playTaskSource()) source->stopPreviousPlayingTask();
    player_->stop();
}

// The lower bound is applied last, so an unknown length of 0 yields 0. In a song of 200 s, 250000
// ms becomes 200 s and -500 ms becomes 0.
void ZQAudioPlayer::seekTo(double milliseconds) {
    const double duration = getDuration() / 1000;
    double target = milliseconds / 1000;
    if (target > duration) target = duration;
    if (target < 0) target = 0;
    player_->seekTo(target);
}

double ZQAudioPlayer::getPosition() const { return player_->position() * 1000; }

double ZQAudioPlayer::getDuration() const { return player_->duration() * 1000; }

void ZQAudioPlayer::setVolume(float volume) {
    volume = std::clamp(volume, 0.0f, 1.0f);
    // Stores the clamped value, so observers see what the stream player gets: 1.4 is published as
    // 1.0.
    volume_.set(volume);
    player_->setVolume(volume);
}

CurrentSongFacts ZQAudioPlayer::currentSong() const {
    const auto& info = PlayingInfo::shared();
    // One lock around all the reads keeps the hash, name and duration from belonging to different
    // songs.
    std::lock_guard lock(*info);
    return {info->songHash, info->songName, info->duration, info->qualityType, info->loadingInfo, info};
}

// ---- States ----

void ZQAudioPlayer::onStateReport(const plat::Value& userInfo) {
    if (!userInfo.isDictionary()) return;
    // Both codes are stored before the play status changes, so whoever reacts to the new status
    // can read them. Reports that carry no such entry set them back to 0.
    streamState_ = userInfo["streamState"].toInt(0);
    streamErrorCode_ = userInfo["streamErrorCode"].toInt(0);
    const auto record = userInfo["ZQTovuPlayerState"].objectAs<ZQTovuPlayerStateValue>();
    const plat::Value& userData = userInfo["userData"];
    if (!record || userData.isAbsent()) return;
    // Stored for every state, not just failures: a playing report leaves -1 here, a failure the
    // engine's error number.
    subPlayError_ = record->state.subState;
    if (record->state.parentState == ZQTovuParentState::Failed) {
        // An error of a song that is no longer current is not this one's.
        const auto& info = PlayingInfo::shared();
        std::lock_guard lock(*info);
        if (!userData.isString() || userData.stringRef() != info->songHash) return;
    }
    playerMessageChangePlayerState(record->state);
}

void ZQAudioPlayer::playerMessageChangePlayerState(ZQTovuPlayerState state) {
    // A state without a step, such as the end of buffering, skips this block but is still
    // announced below.
    if (const auto step = statusStepFor(state)) {
        playerStatus_.set(step->playerStatus);
        if (step->playStatus) {
            const auto& info = PlayingInfo::shared();
            // Held for the one assignment only, so the stream player and the timer are not called
            // under the record's lock.
            std::lock_guard lock(*info);
            info->playStatus = *step->playStatus;
        }
        if (step->start) player_->start();
        // Called for its effect; the returned timer, often still null at this point, is not
        // needed.
        if (step->timer == StatusStep::Timer::Start) getTimer();
        if (step->timer == StatusStep::Timer::Stop) invalidateTimer();
    }
    // The status is read when the block runs, not when it is queued. If Ready and Playing are both
    // set before the main queue gets to it, both posts say Playing.
    plat::DispatchQueue::main()->async([weak = weak_from_this()] {
        if (const auto self = weak.lock()) {
            plat::NotificationCenter::defaultCenter().post(
                kZQAudioPlayerPlayStatusChangedNotification, {},
                plat::Value{{"playerStatus", playerStatusNumber(self->playerStatus_.get())}});
        }
    });
    PLIMO_LOG_INFO(kZQAudioPlayerLogModule, "playerStatus did change: %lu",
                   static_cast<unsigned long>(playerStatusNumber(playerStatus_.get())));
}

void ZQAudioPlayer::onCloudError(const plat::Value& userInfo) {
    if (!userInfo.isDictionary()) return;
    // Without an integer code the previous one stays. The code is stored first so that an observer
    // of the Failed status finds it in place.
    if (const plat::Value& code = userInfo["error_code"]; code.isInteger()) streamErrorCode_ = code.toInt();
    playerStatus_.set(PlayerStatus::Failed);
}

void ZQAudioPlayer::onCacheBufferChange(const plat::Value& userInfo) {
    const plat::Value& fileSize = userInfo["fileSize"];
    const plat::Value& size = userInfo["size"];
    if (fileSize.isAbsent() || size.isAbsent()) return;
    const auto total = static_cast<float>(fileSize.toDouble());
    // A total of zero would divide by zero, so it counts as nothing present. 3000000 of 4000000
    // bytes gives 0.75.
    cachePresent_ = std::fabs(total) < 1e-6f ? 0.0f : static_cast<float>(size.toDouble()) / total;
}

// ---- Position timer ----

std::shared_ptr<plat::RunLoopTimer> ZQAudioPlayer::getTimer() {
    std::lock_guard lock(timerMutex_);
    if (auto timer = timer_.lock(); timer && timer->isValid()) return timer;
    // Two reports before the creation runs must not make two timers.
    if (timerCreationPending_) return nullptr;
    timerCreationPending_ = true;
    // The generation is copied under the lock, so it matches the pending flag set just before.
    plat::DispatchQueue::main()->async([weak = weak_from_this(), generation = timerGeneration_] {
        const auto self = weak.lock();
        if (!self) return;
        std::lock_guard lock(self->timerMutex_);
        // Returns without touching the pending flag, which may belong to a newer creation. If a
        // start queues generation 3, a stop moves it to 4 and a second start queues 4, the first
        // block leaves here and the second makes the timer.
        if (generation != self->timerGeneration_) return;
        self->timerCreationPending_ = false;
        // The timer's block holds the player weakly, so a repeating timer does not keep it alive.
        self->timer_ = zq_scheduledTimerWithTimeInterval(timeInterval, true, [weak] {
            if (const auto player = weak.lock()) player->broadcastPosition();
        });
    });
    return nullptr;
}

void ZQAudioPlayer::invalidateTimer() {
    std::lock_guard lock(timerMutex_);
    // Handles both stages of a timer's life: the new generation cancels a creation still queued,
    // and the call below ends a timer already running. Clearing the pending flag lets the next
    // `getTimer` queue a fresh creation at once.
    ++timerGeneration_;
    timerCreationPending_ = false;
    if (const auto timer = timer_.lock()) timer->invalidate();
    timer_.reset();
}

void ZQAudioPlayer::broadcastPosition() {
    const auto main = plat::DispatchQueue::main();
    main->async([weak = weak_from_this()] {
        const auto self = weak.lock();
        if (!self) return;
        const double duration = self->getDuration();
        // Keeps the position from passing the end: 200040 ms in a song of 200000 ms is sent as
        // 200000.
        const double position = std::min(self->getPosition(), duration);
        // The position passes through float, so beyond 16777216 ms, about 4.7 hours, it no longer
        // holds every whole millisecond.
        plat::NotificationCenter::defaultCenter().post(
            kZQAudioPlayerPlayNotification, {},
            plat::Value{{"position", static_cast<double>(static_cast<float>(position))}, {"duration", duration}});
    });
    // A separate task that repeats the last stored share, whether or not a cache report has
    // arrived since the previous tick.
    main->async([weak = weak_from_this()] {
        if (const auto self = weak.lock()) {
            plat::NotificationCenter::defaultCenter().post(
                kZQTovuPlayerCacheBufferChangeNotification, {},
                plat::Value{{"present", static_cast<double>(self->cachePresent_.load())}});
        }
    });
}

// ---- Effects ----

void ZQAudioPlayer::onAudioFiltersSelected(const plat::Value& userInfo) {
    const plat::Value& tag = userInfo["tag"];
    // A missing tag changes nothing, whereas an unlisted number such as 9 gets past this check and
    // leaves the effects off.
    if (tag.isAbsent()) return;
    // Must come before the switch: each case only turns its own effect on, so an earlier choice
    // would otherwise remain active beside it.
    closeAllEffect();
    auto& effects = *player_->playManagerEffect();
    switch (static_cast<AudioFilterTag>(tag.toInt())) {
        case AudioFilterTag::LibAudioEffx: effects.setUseLibAudioEffx(true); break;
        case AudioFilterTag::Virtualizer: effects.setVirtualizer(true); break;
        case AudioFilterTag::DynamicBass: effects.setDynamicBass(true); break;
        case AudioFilterTag::ClearVoice: effects.setClearVoice(true); break;
        case AudioFilterTag::Krait3d: effects.setKrait3d(true); break;
        default: break;
    }
}

void ZQAudioPlayer::closeAllEffect() {
    // Also resets settings that the filter menu never turns on, such as the bass amount and the
    // equalizer, so a menu choice discards values set elsewhere.
    auto& effects = *player_->playManagerEffect();
    effects.setUseLibAudioEffx(false);
    effects.setClearVoice(false);
    // Else dynamic bass would stay on under the next choice.
    effects.setDynamicBass(false);
    effects.setBass(0.0);
    effects.setKrait3d(false);
    effects.setVirtualizer(false);
    effects.setKrait4Android(false);
    effects.setEqValue(nullptr);
}
