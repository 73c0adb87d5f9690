#pragma once

#include "mv/player/MvDownloadSide.h"
#include "mv/player/MvPlayBackProtocol.h"
#include "mv/player/MvQuality.h"
#include "platform/runloop/RunLoopTimer.h"
#include "platform/subscription/Subscription.h"
#include "platform/value/Value.h"
#include "platform/video/VideoPlayer.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class Mail;

/// How far a play has come; a failed performance record carries the number.
enum class MvPlayStage : std::uint64_t {
    None = 0,
    /// A play by hash started, or an address was loaded.
    Started = 1,
    AddressRequested = 2,
    AddressArrived = 3,
    /// The player for the address is set up, or its item is ready.
    PlayerReady = 4,
    Playing = 5,
    Ended = 6,
};

/// Plays one music video at a time: asks the download side for the video's
/// address, builds a player for it, reports position, loaded range, status
/// and buffering to its view, and files one performance record per play.
///
/// Thread contract: main thread. Only the address request runs on a global
/// queue.
class MvPlayerController : public std::enable_shared_from_this<MvPlayerController> {
public:
    using Completion = std::function<void()>;
    using Date = std::chrono::system_clock::time_point;

    static constexpr const char* kDownloadUpdateNotification = "MVDownloadManagerDownloadUpdateNotification";
    static constexpr const char* kLogModule = "Log tag for MV";
    /// The performance record's type and the mail that carries it.
    static constexpr std::int64_t kApmRecordType = 5506;
    static constexpr std::int64_t kApmMailType = 11;
    static constexpr double kTimeObserverInterval = 1.0 / 24;
    static constexpr double kPlayIntervalStep = 0.5;

    struct Neighbours {
        std::shared_ptr<MvDownloadSide> downloads;
        /// Where the performance records go.
        std::function<void(std::shared_ptr<Mail>)> mark;
    };

    /// Follows the download updates until released.
    static std::shared_ptr<MvPlayerController> create(Neighbours neighbours);
    ~MvPlayerController();
    MvPlayerController(const MvPlayerController&) = delete;
    MvPlayerController& operator=(const MvPlayerController&) = delete;

    /// Only a hash of 32 hexadecimal digits is played; any other text gives
    /// `MvPlayBackStatus::Failed`. A file path names the user's own video,
    /// which plays from that file; the size is not used. The completion runs
    /// on the main thread once an address is loaded.
    void playWithHash(const std::string& hash, const std::string& ext, const std::string& filePath,
                      const std::string& fileName, std::int64_t fileSize, bool speedUp, MvQuality type,
                      Completion completeHandler);
    void play();
    void pause();
    void stop();
    /// Position in ms.
    void seek(double positionMs);
    void setVolume(double volume);
    /// The item's duration in ms; 0 without a player or a known duration.
    double duration() const;
    double getPosition() const { return position_; }
    /// 0 not determined, 1 ready, 2 failed.
    std::int64_t getItemStatus() const;
    /// Files the pending performance record unless the video ended.
    void sendApmIfNeed();

    bool isPlaying() const { return isPlaying_; }
    /// Shared so that the view and its layer can hold the player weakly.
    const std::shared_ptr<plat::VideoPlayer>& avPlayer() const { return avPlayer_; }
    MvPlayBackStatus playBackStatus() const { return playBackStatus_; }
    const std::shared_ptr<MvPlayBackProtocol>& backProtocol() const { return backProtocol_; }
    void setBackProtocol(std::shared_ptr<MvPlayBackProtocol> backProtocol) { backProtocol_ = std::move(backProtocol); }
    MvPlayStage step() const { return step_; }
    double playInterval() const { return playInterval_; }

private:
    explicit MvPlayerController(Neighbours neighbours);

    void setPlayBackStatus(MvPlayBackStatus status);
    void report(std::function<void(MvPlayBackProtocol&)> call);
    void reportStatus(MvPlayBackStatus status);
    void applyRate();

    void _innerPlayWithUrl(const std::string& url);
    void _innerClear();
    void _innerPlayToEndTime();
    void observeItem();
    void onStatus();
    void onDuration();
    void onLoadedTimeRanges();
    void onLikelyToKeepUp();
    void onBufferEmpty();
    void onPositionTick(double seconds);
    void onDownloadUpdate(const plat::Value& userInfo);

    void startPlayInterval();
    void pausePlayInterval();
    void resetPlayInterval();

    void markAPMWithUrl(const std::string& url);

    Neighbours neighbours_;
    bool isPlaying_ = false;
    bool isBufferingTag_ = false;
    bool seeking_ = false;
    std::shared_ptr<plat::VideoPlayer> avPlayer_;
    std::shared_ptr<MvPlayBackProtocol> backProtocol_;
    MvPlayBackStatus playBackStatus_ = MvPlayBackStatus::Loading;
    std::shared_ptr<plat::VideoPlayerItem> avItem_;
    double position_ = 0;
    double cache_ = 0;
    plat::Subscription timeObserver_;
    std::vector<plat::Subscription> itemObservations_;
    std::string playingHash_;
    std::optional<Date> responseDate_;
    std::string extName_;
    MvQuality qualityType_ = MvQuality::kBase;
    std::int64_t playInterruptCountBecauseOfNetwork_ = 0;
    plat::Value userInfo_;
    std::string currentURL_;
    plat::Value errorNumber_;
    plat::Value stateNumber_;
    MvPlayStage step_ = MvPlayStage::None;
    double playInterval_ = 0;
    std::shared_ptr<plat::RunLoopTimer> timerOfPlayInterval_;
    std::optional<Date> startDate_;
    plat::Subscription downloadUpdates_;
};
