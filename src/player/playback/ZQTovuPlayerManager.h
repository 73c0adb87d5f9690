#pragma once

#include "engine/resample/AudioParams.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/value/Value.h"
#include "player/core/ZQCorePlayerListener.h"
#include "player/core/ZQCorePlayerListenerProtocol.h"
#include "player/core/ZQCorePlayerManager.h"
#include "player/core/ZQPlayControlProtocol.h"
#include "player/core/ZQPlayerController.h"
#include "player/playback/IStreamDataToOc.h"
#include "player/playback/OCIStreamDataCallback.h"
#include "player/playback/ZQTovuPlayerState.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>

class ZQPlayManager_Effect;

/// Posted on the main thread with the manager as object and {"ZQTovuPlayerState":
/// `ZQTovuPlayerStateValue`, "userData": the data source's user data when
/// set, and per state "stopTime", "duration", "completeTime", "streamState",
/// "streamErrorCode"}; play types 1 to 3 post under their own names. The
/// name keeps the spelling that observers already subscribe to.
inline constexpr const char* kZQTovuPlayerStateChangeNoti = "ZQTovuPlayerStateChengeNoti";
inline constexpr const char* kVelanVoicePlayerStateChangeNoti = "VelanVoicePlayerStateChangeNoti";
inline constexpr const char* kVelanTryListenStateChangeNoti = "VelanTryListenStateChangeNoti";
inline constexpr const char* kVelanBackgroundMusicStateChangeNoti = "VelanBackgroundMusicStateChangeNoti";
/// Posted on the main queue with {"fileSize", "size"} as a stream fills.
inline constexpr const char* kZQTovuPlayerCacheBufferChangeNoti = "ZQTovuPlayerCacheBufferChangeNoti";

/// The one player through which every song plays: it takes its data from a
/// download-engine stream, which it keeps referenced and observed while it
/// plays, makes the other players fall silent first, and turns the
/// controller's reports into a `ZQTovuPlayerState` that it announces on the
/// main thread.
///
/// Threads: every operation from any thread. Reports are mapped one at a
/// time, in arrival order, on a concurrent work queue as barrier blocks; each
/// posts on the main thread and waits there until its observers have run,
/// so main-thread observers see the states in order and never two at once.
/// Nothing waits on the main thread while holding the stream lock, and a
/// wait ends once the main queue is closed at the program's end. Stream
/// notices are told apart by an atomically published pointer, without the
/// stream lock: the stream holds its observer lock while it calls, and
/// swapping streams takes that lock under the stream lock.
///
/// Lifetime: the shared manager lives for the whole run. The registry of
/// players holds every manager, and the controller's listener holds it while
/// a report is handed over, so one that is let go (tests) must first be taken
/// out of the registry and have its listener removed (`setListener(nullptr)`).
class ZQTovuPlayerManager final : public ZQCorePlayerManager,
                                  public plat::Object,
                                  public ZQPlayControlProtocol,
                                  public ZQCorePlayerListenerProtocol,
                                  public OCIStreamDataCallback,
                                  public std::enable_shared_from_this<ZQTovuPlayerManager> {
public:
    using Members = std::span<const ZQPlayerController::Member>;

    /// Made at the first call under a once-only guard, with the shared
    /// effect manager's effects; alive for the whole run.
    static const std::shared_ptr<ZQTovuPlayerManager>& sharedTovuPlayerManager();
    /// A manager registered with the player registry and listening to its
    /// controller, without effects.
    static std::shared_ptr<ZQTovuPlayerManager> create();
    ~ZQTovuPlayerManager() override;

    /// Plays from a download-engine stream, which the manager references and
    /// observes until the next data source; start and end in seconds. A null
    /// stream does nothing. Play types 0 and 3 stop every player but the
    /// exceptions (none given: this one too), 1 and 2 every player but this
    /// one, other types none. `userData` is announced with every state; as
    /// text it is the song's hash.
    void setDataSource(PlimoPlayer::NetStreamObject* stream, plat::Value userData, std::int64_t playType,
                       std::int32_t audioType, double start, double end, Members stopPlayersExceptMember);
    void setDataSource(PlimoPlayer::NetStreamObject* stream, plat::Value userData, std::int64_t playType,
                       Members stopPlayersExceptMember = {});
    void setDataSource(PlimoPlayer::NetStreamObject* stream, plat::Value userData, std::int64_t playType, double start,
                       double end, Members stopPlayersExceptMember = {});
    /// Plays a path or address; start and end in seconds. An empty path does
    /// nothing. Play types 0, 2 and 3 stop every player, 1 every player but
    /// this one, other types none. The current stream is let go.
    void setDataSourceWithPath(std::string_view path, plat::Value userData, std::int64_t playType, double start = 0,
                               double end = 0);

    void start();
    void pause();
    void stop();
    /// Seconds.
    void seekTo(double seconds);
    void askStop() override { stop(); }
    bool isPlaying() const { return getStatus() == PlimoPlayer::EngineState::Playing; }
    /// Pauses while playing, starts while paused, else nothing.
    void PlayOrPause();

    /// Whether the current stream is fed by a download; false without one.
    bool isOnLine() const;
    /// The present share of the current stream from its start, 0 to 1; 0
    /// without a stream or while its size is unknown.
    double streamCacheBufferLen() const;
    /// The current stream, referenced by the manager until the next data
    /// source; null without one.
    PlimoPlayer::NetStreamObject* currentStream() const;
    PlimoPlayer::AudioParams audioParams() const { return outputAudioParams(); }
    std::int32_t currentBitrate() const { return audioParams().bitRate; }

    bool willAutoPlay() const { return willAutoPlay_; }
    bool isRepeat() const { return isRepeat_; }
    void setIsRepeat(bool repeat) { isRepeat_ = repeat; }
    const std::shared_ptr<ZQPlayManager_Effect>& playManagerEffect() const { return playManagerEffect_; }
    ZQTovuPlayerState playerState() const { return playerState_; }

    void OnDataValid(PlimoPlayer::NetStreamObject* stream, std::int64_t offset, std::int64_t size) override;
    void playerMessageChange(std::uint64_t msg, std::int32_t extOne, std::int32_t extTwo, const char* songId) override;

    /// Post on the calling thread, with this manager as the object.
    void postStateChangeNoti(plat::Value userInfo);
    void postVelanVoiceMessageStateChangeNoti(plat::Value userInfo);
    void postVelanTryListenStateChangeNoti(plat::Value userInfo);
    void postVelanBackgroundMusicStateChangeNoti(plat::Value userInfo);

private:
    ZQTovuPlayerManager();

    // Lets go of the current stream and its bridge. Called under streamLock_.
    void dropStream();
    // The barrier block's work for one report.
    void mapMessage(std::uint64_t msg, std::int32_t extOne, std::int32_t extTwo,
                    const std::optional<std::string>& songId);
    void post(const char* name, plat::Value userInfo);

    mutable std::mutex streamLock_;
    PlimoPlayer::NetStreamObject* curStream_ = nullptr;     // under streamLock_
    std::unique_ptr<IStreamDataToOc> istreamDataCallBack_;  // under streamLock_
    plat::Value curUserData_;                               // under streamLock_
    std::atomic<PlimoPlayer::NetStreamObject*> publishedStream_{nullptr};
    // The newest progress not yet posted; while one post is queued, later
    // reports only replace its figures, so a fast download queues one block.
    std::mutex cacheProgressLock_;
    std::optional<plat::Value> pendingCacheProgress_;  // under cacheProgressLock_
    const std::shared_ptr<plat::DispatchQueue> workQueue_;
    std::unique_ptr<PlimoPlayer::ZQCorePlayerListener> listener_;
    std::atomic<double> innerTmpCurrentTime_{0};
    std::atomic<double> innerTmpDuration_{0};
    std::atomic<bool> willAutoPlay_{false};
    std::atomic<bool> isRepeat_{false};
    std::shared_ptr<ZQPlayManager_Effect> playManagerEffect_;
    std::atomic<ZQTovuPlayerState> playerState_{ZQTovuPlayerState{ZQTovuParentState::Idle, 0}};
};
