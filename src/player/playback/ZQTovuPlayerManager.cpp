#include "player/playback/ZQTovuPlayerManager.h"

#include "foundation/LogHelper.h"
#include "platform/notify/NotificationCenter.h"
#include "player/effects/ZQPlayManager_Effect.h"
#include "player/playback/PlayingInfo.h"

namespace {

constexpr const char* kZQTovuPlayerManagerLogModule = "ZQTovuPlayerManager";

// A state number past the engine's own, which it never sends; it is still
// announced, as an unknown state.
constexpr std::int32_t kUnknownEngineState = 9;

using PlimoPlayer::EngineState;
using PlimoPlayer::ReportMessage;
using PlimoPlayer::StateReport;

// The listener hands the engine's message numbers on widened.
bool isMessage(std::uint64_t msg, ReportMessage kind) { return msg == static_cast<std::uint64_t>(kind); }

bool isChange(std::int32_t ext1, StateReport kind) { return ext1 == static_cast<std::int32_t>(kind); }

/// The state that an engine report sets; none where the state stays.
/// Errors are handled by the caller.
std::optional<ZQTovuPlayerState> stateFor(std::uint64_t msg, std::int32_t ext1, std::int32_t ext2) {
    if (isMessage(msg, ReportMessage::Completed)) return ZQTovuPlayerState{ZQTovuParentState::Completed, -1};
    if (isMessage(msg, ReportMessage::BufferFilled)) {
        return ZQTovuPlayerState{ZQTovuParentState::OutputBufferFilled, -1};
    }
    if (!isMessage(msg, ReportMessage::State)) return std::nullopt;
    if (isChange(ext1, StateReport::BufferingBegan)) return ZQTovuPlayerState{ZQTovuParentState::Buffering, 0};
    if (isChange(ext1, StateReport::BufferingEnded)) return ZQTovuPlayerState{ZQTovuParentState::Buffering, 2};
    if (!isChange(ext1, StateReport::StateChanged)) return std::nullopt;
    if (ext2 == kUnknownEngineState) return ZQTovuPlayerState{ZQTovuParentState::Unknown, -1};
    switch (static_cast<EngineState>(ext2)) {
        case EngineState::Idle: return ZQTovuPlayerState{ZQTovuParentState::Idle, -1};
        case EngineState::SourceSet: return ZQTovuPlayerState{ZQTovuParentState::SourceSet, -1};
        case EngineState::PipelineBuilt: return ZQTovuPlayerState{ZQTovuParentState::PipelineBuilt, -1};
        case EngineState::Preparing: return ZQTovuPlayerState{ZQTovuParentState::Preparing, 0};
        case EngineState::Ready: return ZQTovuPlayerState{ZQTovuParentState::Preparing, 2};
        case EngineState::Playing: return ZQTovuPlayerState{ZQTovuParentState::Playing, -1};
        case EngineState::Paused: return ZQTovuPlayerState{ZQTovuParentState::Paused, -1};
        case EngineState::Stopped: return ZQTovuPlayerState{ZQTovuParentState::Stopped, -1};
        // A failure comes as an error report of its own.
        case EngineState::Failed: return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace

const std::shared_ptr<ZQTovuPlayerManager>& ZQTovuPlayerManager::sharedTovuPlayerManager() {
    // Never destroyed: the effect manager and the player hold each other, and
    // workers may still post through it while the program ends.
    static const auto* const shared = [] {
        auto manager = create();
        manager->playManagerEffect_ = ZQPlayManager_Effect::shared();
        manager->playManagerEffect_->addEffectToPlayer(manager);
        return new std::shared_ptr<ZQTovuPlayerManager>(std::move(manager));
    }();
    return *shared;
}

std::shared_ptr<ZQTovuPlayerManager> ZQTovuPlayerManager::create() {
    std::shared_ptr<ZQTovuPlayerManager> manager(new ZQTovuPlayerManager);
    manager->playerController()->registerControlMember(manager);
    manager->listener_ = std::make_unique<PlimoPlayer::ZQCorePlayerListener>(manager);
    manager->setListener(manager->listener_.get());
    return manager;
}

ZQTovuPlayerManager::ZQTovuPlayerManager()
    : workQueue_(plat::DispatchQueue::concurrent("ZQTovuPlayerManager.workQueue")) {}

ZQTovuPlayerManager::~ZQTovuPlayerManager() {
    // No report may reach the listener once it is gone; the controller itself
    // stops in the base destructor.
    setListener(nullptr);
    std::lock_guard lock(streamLock_);
    dropStream();
}

void ZQTovuPlayerManager::setDataSource(PlimoPlayer::NetStreamObject* stream, plat::Value userData,
                                        std::int64_t playType, std::int32_t audioType, double start, double end,
                                        Members stopPlayersExceptMember) {
    if (stream == nullptr) return;
    if (playType == kTypeSong || playType == kTypeBackgroundMusic) {
        playerController()->askOtherStopExceptMember(stopPlayersExceptMember);
    } else if (playType == kTypeVoiceMessage || playType == kTypeTryListen) {
        const ZQPlayerController::Member self[] = {shared_from_this()};
        playerController()->askOtherStopExceptMember(self);
    }
    setType(playType);
    std::optional<std::string> songHash;
    if (userData.isString()) songHash = userData.stringRef();
    {
        std::lock_guard lock(streamLock_);
        dropStream();
        stream->AddRef();
        curStream_ = stream;
        istreamDataCallBack_ = std::make_unique<IStreamDataToOc>(*this);
        publishedStream_ = stream;
        stream->AddObserver(istreamDataCallBack_.get());
        curUserData_ = std::move(userData);
    }
    // Data that arrived before the observer was added is reported by no
    // callback: a stream that completed meanwhile would never show as present.
    OnDataValid(stream, 0, 0);
    ZQCorePlayerManager::setDataSource(stream, playType, audioType, start * 1000, end * 1000, songHash);
}

void ZQTovuPlayerManager::setDataSource(PlimoPlayer::NetStreamObject* stream, plat::Value userData,
                                        std::int64_t playType, Members stopPlayersExceptMember) {
    setDataSource(stream, std::move(userData), playType, 0, 0, 0, stopPlayersExceptMember);
}

void ZQTovuPlayerManager::setDataSource(PlimoPlayer::NetStreamObject* stream, plat::Value userData,
                                        std::int64_t playType, double start, double end,
                                        Members stopPlayersExceptMember) {
    setDataSource(stream, std::move(userData), playType, 0, start, end, stopPlayersExceptMember);
}

void ZQTovuPlayerManager::setDataSourceWithPath(std::string_view path, plat::Value userData, std::int64_t playType,
                                                double start, double end) {
    if (path.empty()) return;
    if (playType == kTypeVoiceMessage) {
        const ZQPlayerController::Member self[] = {shared_from_this()};
        playerController()->askOtherStopExceptMember(self);
    } else if (playType >= kTypeSong && playType <= kTypeBackgroundMusic) {
        playerController()->askOtherStopExceptMember();
    }
    setType(playType);
    {
        std::lock_guard lock(streamLock_);
        dropStream();
        curUserData_ = std::move(userData);
    }
    ZQCorePlayerManager::setDataSourceWithPath(path, playType, 0, start * 1000, end * 1000);
}

void ZQTovuPlayerManager::dropStream() {
    publishedStream_ = nullptr;
    if (curStream_ != nullptr) {
        // Once this returns the bridge is called no more and may go.
        curStream_->RemoveObserver(istreamDataCallBack_.get());
        curStream_->Release();
        curStream_ = nullptr;
    }
    istreamDataCallBack_.reset();
}

void ZQTovuPlayerManager::start() {
    willAutoPlay_ = true;
    ZQCorePlayerManager::start();
}

void ZQTovuPlayerManager::pause() {
    willAutoPlay_ = false;
    ZQCorePlayerManager::pause();
}

void ZQTovuPlayerManager::stop() {
    willAutoPlay_ = false;
    ZQCorePlayerManager::stop();
}

void ZQTovuPlayerManager::seekTo(double seconds) { ZQCorePlayerManager::seekTo(seconds * 1000); }

void ZQTovuPlayerManager::PlayOrPause() {
    const EngineState status = getStatus();
    if (status == EngineState::Playing) {
        pause();
    } else if (status == EngineState::Paused) {
        start();
    }
}

bool ZQTovuPlayerManager::isOnLine() const {
    std::lock_guard lock(streamLock_);
    return curStream_ != nullptr && curStream_->IsOnline();
}

double ZQTovuPlayerManager::streamCacheBufferLen() const {
    std::lock_guard lock(streamLock_);
    if (curStream_ == nullptr) return 0;
    const std::int64_t size = curStream_->GetSize();
    if (size <= 0) return 0;
    return static_cast<float>(curStream_->GetValidLength(0)) / static_cast<float>(size);
}

PlimoPlayer::NetStreamObject* ZQTovuPlayerManager::currentStream() const {
    std::lock_guard lock(streamLock_);
    return curStream_;
}

void ZQTovuPlayerManager::OnDataValid(PlimoPlayer::NetStreamObject* stream, std::int64_t, std::int64_t) {
    if (stream == nullptr || stream != publishedStream_.load()) return;
    {
        // The stream is alive while it calls us, so it is read here rather
        // than on the main thread. Read under the lock: the stream's notice
        // and the one `setDataSource` gives come from different threads, and
        // an older reading stored after a newer one would be the last word.
        std::lock_guard lock(cacheProgressLock_);
        const bool queued = pendingCacheProgress_.has_value();
        pendingCacheProgress_ = plat::Value{{"fileSize", stream->GetSize()}, {"size", stream->GetValidLength(0)}};
        if (queued) return;
    }
    plat::DispatchQueue::main()->async([weak = weak_from_this()] {
        const auto self = weak.lock();
        if (!self) return;
        plat::Value progress;
        {
            std::lock_guard lock(self->cacheProgressLock_);
            progress = std::move(*self->pendingCacheProgress_);
            self->pendingCacheProgress_.reset();
        }
        plat::NotificationCenter::defaultCenter().post(kZQTovuPlayerCacheBufferChangeNoti, plat::ObjectRef(self),
                                                       progress);
    });
}

void ZQTovuPlayerManager::playerMessageChange(std::uint64_t msg, std::int32_t extOne, std::int32_t extTwo,
                                              const char* songId) {
    if (isMessage(msg, ReportMessage::State) && isChange(extOne, StateReport::StateChanged) &&
        extTwo == static_cast<std::int32_t>(EngineState::Stopped)) {
        // Taken now: the controller tears the output down after this report.
        innerTmpDuration_ = duration();
        innerTmpCurrentTime_ = position();
    }
    std::optional<std::string> id;
    if (songId != nullptr) id.emplace(songId);
    workQueue_->barrierAsync([self = shared_from_this(), msg, extOne, extTwo, id = std::move(id)] {
        self->mapMessage(msg, extOne, extTwo, id);
    });
}

void ZQTovuPlayerManager::mapMessage(std::uint64_t msg, std::int32_t extOne, std::int32_t extTwo,
                                     const std::optional<std::string>& songId) {
    plat::Dictionary userInfo;
    if (isMessage(msg, ReportMessage::Error)) {
        playerState_ = ZQTovuPlayerState{ZQTovuParentState::Failed, extOne};
        if (!songId) {
            PLIMO_LOG_INFO(kZQTovuPlayerManagerLogModule, "songHash is nil");
        } else if (!PlayingInfo::shared()->isCurrentSong(*songId)) {
            return;
        }
        std::lock_guard lock(streamLock_);
        if (curStream_ != nullptr) {
            userInfo.set("streamState", curStream_->GetStatus());
            userInfo.set("streamErrorCode", curStream_->GetErrorCode());
        }
    } else if (const auto state = stateFor(msg, extOne, extTwo)) {
        playerState_ = *state;
        if (isMessage(msg, ReportMessage::Completed)) {
            userInfo.set("completeTime", innerTmpCurrentTime_.load());
            std::lock_guard lock(streamLock_);
            userInfo.set("streamState", curStream_ != nullptr ? curStream_->GetStatus() : 1);
        } else if (state->parentState == ZQTovuParentState::Stopped) {
            userInfo.set("stopTime", innerTmpCurrentTime_.load());
            userInfo.set("duration", innerTmpDuration_.load());
        }
    }
    const ZQTovuPlayerState reported = playerState_;
    auto postNoti = &ZQTovuPlayerManager::postStateChangeNoti;
    switch (type()) {
        case kTypeVoiceMessage: postNoti = &ZQTovuPlayerManager::postVelanVoiceMessageStateChangeNoti; break;
        case kTypeTryListen: postNoti = &ZQTovuPlayerManager::postVelanTryListenStateChangeNoti; break;
        case kTypeBackgroundMusic: postNoti = &ZQTovuPlayerManager::postVelanBackgroundMusicStateChangeNoti; break;
        default: break;
    }
    // Waits until the observers have run, so that the next report is mapped
    // only then; once the main queue is closed it waits no more.
    plat::DispatchQueue::main()->sync([&] {
        // Sources are set on the main thread: read there, the report of a
        // song that a new source stops carries the new source's data however
        // soon this thread saw the stop.
        {
            std::lock_guard lock(streamLock_);
            if (!curUserData_.isAbsent()) userInfo.set("userData", curUserData_);
        }
        userInfo.set("ZQTovuPlayerState", plat::ObjectRef(std::make_shared<ZQTovuPlayerStateValue>(reported)));
        (this->*postNoti)(plat::Value(std::move(userInfo)));
    });
}

void ZQTovuPlayerManager::post(const char* name, plat::Value userInfo) {
    plat::NotificationCenter::defaultCenter().post(name, plat::ObjectRef(shared_from_this()), std::move(userInfo));
}

void ZQTovuPlayerManager::postStateChangeNoti(plat::Value userInfo) {
    post(kZQTovuPlayerStateChangeNoti, std::move(userInfo));
}

void ZQTovuPlayerManager::postVelanVoiceMessageStateChangeNoti(plat::Value userInfo) {
    post(kVelanVoicePlayerStateChangeNoti, std::move(userInfo));
}

void ZQTovuPlayerManager::postVelanTryListenStateChangeNoti(plat::Value userInfo) {
    post(kVelanTryListenStateChangeNoti, std::move(userInfo));
}

void ZQTovuPlayerManager::postVelanBackgroundMusicStateChangeNoti(plat::Value userInfo) {
    post(kVelanBackgroundMusicStateChangeNoti, std::move(userInfo));
}
