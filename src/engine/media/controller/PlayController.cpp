/*
 * Runs one song at a time through a command queue: host calls post closures, and the event thread
 * runs them to build a source, an extractor and an output, play them and take them down. The three
 * pointers are replaced only on that thread, which can therefore read them without a lock; the
 * locks cover the replacing and the host's own access. Both setDataSource forms post a stop first,
 * so a build starts from an empty pipeline, and prepareAsync and then start must follow it. An
 * output's completion or failure comes back through the same queue.
 */
#include "engine/media/controller/PlayController.h"

#include "engine/media/output/BufferThresholds.h"
#include "engine/media/output/CacheAudioOutput.h"
#include "engine/media/output/EffectChain.h"
#include "engine/media/source/DataSourceFactory.h"
#include "engine/record/MetaData.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>

namespace PlimoPlayer {

namespace {

constexpr std::size_t kLongestUrl = 1023;
constexpr std::size_t kLongestProxy = 63;
constexpr int kStoppedByOwner = 2;
constexpr int kNetworkRefused = -32768;
constexpr std::int32_t kHighBitRate = 190000;
// The detail of an `ErrorReport::Data` report for a seek the output refused.
constexpr std::int32_t kSeekFailed = 8;

/// One command for the event thread.
class Command final : public EventQueue::Event {
public:
    Command(std::function<void()> run, std::function<void()> dropped)
        : run_(std::move(run)), dropped_(std::move(dropped)) {}
    void run(EventQueue&) override { run_(); }
    void dropped(EventQueue&) override {
        if (dropped_) dropped_();
    }

private:
    std::function<void()> run_;
    std::function<void()> dropped_;
};

bool isNetworkUrl(const std::string& url) {
    return DataSourceFactory::isHTTPSource(url.c_str()) || DataSourceFactory::isRTMPSource(url.c_str());
}

}  // namespace

PlayController::PlayController() {
    outputParams_.sampleRate = -1;  // the decoder chooses
    outputParams_.channels = 2;
    outputParams_.sampleFormat = 1;
    eventQueue_.start();
}

PlayController::~PlayController() {
    stop();
    eventQueue_.stop(true);
}

// ---- host side -------------------------------------------------------------

void PlayController::post(std::function<void()> run, std::function<void()> dropped) {
    eventQueue_.postEvent(new Command(std::move(run), std::move(dropped)));
}

int PlayController::setDataSource(const char* url, const AudioTypeInfo_& info, std::int64_t startMs,
                                  std::int64_t endMs) {
    const std::size_t length = url != nullptr ? std::strlen(url) : 0;
    // Checked before the stop, so a refused url leaves the current song playing: 1023 characters
    // pass, 1024 return -1. A null url counts as empty.
    if (length > kLongestUrl) return -1;
    stop();
    auto data = std::make_shared<PlayDataInfo>();
    data->url.assign(url != nullptr ? url : "");
    data->info = info;
    std::memset(data->info.url, 0, sizeof data->info.url);
    std::memcpy(data->info.url, data->url.data(), length);
    data->startMs = startMs;
    data->endMs = endMs;
    post([this, data] { onDataSource(*data); });
    return 0;
}

int PlayController::setDataSource(DataSourcePtr streamSource, const AudioTypeInfo_& info, std::int64_t startMs,
                                  std::int64_t endMs, const char* songHash) {
    stop();
    // A shared_ptr keeps the closure copyable, which std::function requires, while onDataSource
    // can still move the stream source out of the one record.
    auto data = std::make_shared<PlayDataInfo>();
    data->streamSource = std::move(streamSource);
    data->info = info;
    data->startMs = startMs;
    data->endMs = endMs;
    if (songHash != nullptr) data->songHash = songHash;
    // A dropped command disposes of its source with the record.
    post([this, data] { onDataSource(*data); });
    return 0;
}

void PlayController::prepareAsync() {
    post([this] { onPrepareAsync(); });
}

void PlayController::start() {
    if (state_ == EngineState::Playing) return;
    post([this] { onStart(); });
}

void PlayController::pause() {
    ++pausesPending_;
    post([this] { onPause(); }, [this] { --pausesPending_; });
}

// Works in two steps: the source is stopped at once on the caller's thread, to reach one whose
// open is blocking the event thread, and the teardown is queued behind the commands already
// waiting. The count goes up before the source is touched: if source_ is not set yet, onDataSource
// or openUrl sees the count when it sets one and stops it there, so neither order misses the stop.
void PlayController::stop() {
    ++stopsPending_;
    {
        AutoMutex lock(&sourceLock_);
        if (source_) source_->stop();
    }
    post(
        [this] {
            onStop(true);
            --stopsPending_;
        },
        [this] { --stopsPending_; });
}

void PlayController::seekTo(std::int64_t ms) {
    {
        // Set before the command is posted, so getCurrentPosition gives a target above 0 at once
        // instead of showing the old position until the seek has run.
        AutoMutex lock(&outputLock_);
        seekTarget_ = ms;
        seekPending_ = true;
    }
    ++seeksPending_;
    const auto target = static_cast<std::int32_t>(ms);
    post([this, target] { onSeek(target); },
         [this] {
             if (--seeksPending_ > 0) return;
             AutoMutex lock(&outputLock_);
             seekPending_ = false;
             seekTarget_ = -1;
         });
}

// The demuxer's duration wins; rawDuration_ serves raw PCM, which gets no extractor, and is 0
// otherwise. Negative values come out as 0.
std::int64_t PlayController::getDuration() {
    {
        AutoMutex lock(&extractorLock_);
        std::int64_t duration = 0;
        if (extractor_ && extractor_->getMetaData()->findInt64(MetaKey::kDuration, &duration)) {
            return std::max<std::int64_t>(0, duration);
        }
    }
    return std::max<std::int64_t>(0, rawDuration_);
}

std::int64_t PlayController::getCurrentPosition() {
    AutoMutex lock(&outputLock_);
    if (seekPending_ && seekTarget_ > 0) return seekTarget_;
    if (output_) return std::max<std::int64_t>(0, output_->getCurrentPosition());
    return std::max<std::int64_t>(0, lastPosition_);
}

AudioParams PlayController::getOutputParams() {
    AutoMutex lock(&outputLock_);
    return output_ ? output_->params() : outputParams_;
}

void PlayController::setVolume(float volume) {
    AutoMutex lock(&outputLock_);
    volume_ = volume;
    if (output_) output_->setVolume(volume);
}

// Reaches the current output only, where -3 becomes -15; volume and balance are stored as well and
// applied to later outputs.
void PlayController::setVolumeGain(std::int32_t value, std::int32_t) {
    AutoMutex lock(&outputLock_);
    if (output_) output_->setGain(value < 0 ? value * 5 : value);
}

void PlayController::setBalance(float left, float right) {
    AutoMutex lock(&outputLock_);
    balanceLeft_ = left;
    balanceRight_ = right;
    if (output_) output_->setBalance(left, right);
}

bool PlayController::addAudioEffect(AudioEffect* effect, std::int32_t trackIndex) {
    if (effect == nullptr) return false;
    AutoMutex lock(&effectLock_);
    // Takes the first free slot, so an effect added twice fills two. The prepare step hands the
    // filled slots to the output it builds, in slot order.
    for (EffectSlot& slot : effects_) {
        if (slot.effect != nullptr) continue;
        slot = EffectSlot{effect, trackIndex};
        return true;
    }
    return false;
}

void PlayController::setListener(Listener* listener) {
    AutoMutex lock(&listenerLock_);
    listener_ = listener;
}

void PlayController::setCanUseSeekByte(bool allowed) {
    AutoMutex lock(&extractorLock_);
    canUseSeekByte_ = allowed;
}

bool PlayController::setUnicomProxy(const char* text) {
    HttpOptions candidate = currentHttp();
    candidate.header = text != nullptr ? text : "";
    if (candidate.header.size() > kLongestUrl || !candidate.isValid()) return false;
    AutoMutex lock(&extractorLock_);
    http_.header = candidate.header;
    return true;
}

bool PlayController::setProxyServer(const char* host, std::int32_t port) {
    std::string proxy;
    // With port 8080 the scheme, colon and digits take 12 of the 63 characters, which leaves 51
    // for the host.
    if (host != nullptr && port != 0) proxy = "http://" + std::string(host) + ":" + std::to_string(port);
    HttpOptions candidate;
    candidate.proxy = proxy;
    if (proxy.size() > kLongestProxy || !candidate.isValid()) return false;
    AutoMutex lock(&extractorLock_);
    http_.proxy = proxy;
    return true;
}

// ---- reports ---------------------------------------------------------------

void PlayController::report(const Report& sent) {
    AutoMutex lock(&listenerLock_);
    if (listener_ == nullptr) return;
    listener_->messageChanged(sent.msg, sent.ext1, sent.ext2, nullptr);
    listener_->statusChanged(sent.msg, sent.ext1, sent.ext2);
}

void PlayController::reportWithId(const Report& sent) {
    AutoMutex lock(&listenerLock_);
    if (listener_ != nullptr) listener_->messageChangedWithId(sent.msg, sent.ext1, sent.ext2, songHash_.c_str());
}

Listener* PlayController::currentListener() {
    AutoMutex lock(&listenerLock_);
    return listener_;
}

HttpOptions PlayController::currentHttp() {
    AutoMutex lock(&extractorLock_);
    return http_;
}

// Tells a requested stop from a real error, so that callers can leave out the error report. It
// must be asked before onStop, which drops source_ and so turns the answer to false.
bool PlayController::stoppedByOwner() const { return source_ && source_->getState() == kStoppedByOwner; }

void PlayController::InnerListener::statusChanged(std::int32_t msg, std::int32_t ext1, std::int32_t ext2) {
    const Report heard{msg, ext1, ext2};
    // Completion and device failure are posted, not handled here: their handlers can destroy the
    // output, which joins its threads, and a thread that called in from the output cannot join
    // itself. Other reports go to the host directly on the calling thread.
    if (heard.msg == static_cast<std::int32_t>(ReportMessage::Completed)) {
        owner_->post([owner = owner_] { owner->onCompletion(); });
    } else if (heard.msg == AudioOutput::kOutputFailed.msg && heard.ext1 == AudioOutput::kOutputFailed.ext1) {
        owner_->post([owner = owner_] { owner->onOutputFailure(); });
    } else {
        owner_->report(heard);
    }
}

void PlayController::InnerListener::messageChangedWithId(std::int32_t msg, std::int32_t ext1, std::int32_t ext2,
                                                         const char* id) {
    AutoMutex lock(&owner_->listenerLock_);
    if (owner_->listener_ != nullptr) owner_->listener_->messageChangedWithId(msg, ext1, ext2, id);
}

// ---- event thread ----------------------------------------------------------

void PlayController::onDataSource(PlayDataInfo& data) {
    state_ = EngineState::SourceSet;
    {
        AutoMutex lock(&outputLock_);
        seekPending_ = false;
        seekTarget_ = -1;
        lastPosition_ = 0;
    }
    report(stateChanged(EngineState::SourceSet));
    url_ = data.url;
    songHash_ = data.songHash;
    audioInfo_ = data.info;
    if (data.streamSource) {
        {
            AutoMutex lock(&sourceLock_);
            source_ = std::move(data.streamSource);
            source_->setAudioTypeInfo(&data.info);
            // The stop that setDataSource posted is done by now, so a count above 0 means a newer
            // one, which may have found source_ still empty; it is applied here.
            if (stopsPending_ > 0) source_->stop();
        }
        // Waits for the stream's size; outside the lock, so that the host's
        // stop can reach the source meanwhile. The result does not matter:
        // the demuxer finds out.
        source_->open();
    } else if (!openUrl(data)) {
        return;
    }
    prepare(data);
}

// Returns false when the build must end here, with the state already Failed. Host PCM goes on even
// if the open fails. A stop by the owner gives no report; a failed local open reports the negated
// result, so -2 is sent as 2.
bool PlayController::openUrl(const PlayDataInfo& data) {
    const HttpOptions http = currentHttp();
    {
        AutoMutex lock(&sourceLock_);
        source_ = createDataSource(data.url.c_str(), http);
        source_->setAudioTypeInfo(&data.info);
        source_->setListener(currentListener());
        if (stopsPending_ > 0) source_->stop();
    }
    const int result = source_->open();
    if (result == 0 || data.info.audioType == AudioTypeInfo_::kHostPcm) return true;
    state_ = EngineState::Failed;
    if (stoppedByOwner()) return false;
    if (!isNetworkUrl(data.url)) {
        report(Report::of(ErrorReport::SourceOpen, -result));
    } else if (result == kNetworkRefused) {
        report(Report::of(ErrorReport::Unplayable, 0));
    } else {
        report(Report::of(ErrorReport::Network, -result));
    }
    return false;
}

// Works in order: the extractor (none for raw or host PCM), the profile, the requested format,
// then the output, which is wired up before output_ shows it to host calls. An early return leaves
// the state Failed and no output, so a later prepareAsync does nothing.
void PlayController::prepare(const PlayDataInfo& data) {
    const AudioTypeInfo_& info = data.info;
    if (info.audioType == AudioTypeInfo_::kRawPcm) {
        if (info.channels <= 0 || info.sampleRate <= 0) {
            state_ = EngineState::Failed;
            report(Report::of(ErrorReport::Data, 0));
            return;
        }
        std::error_code error;
        const auto size = std::filesystem::file_size(data.url, error);
        // Counts 2 bytes per sample: 1764000 bytes at 44100 Hz stereo give 1764000 * 1000 / 176400
        // = 10000 ms. Multiplying first, in 64 bits, keeps the milliseconds; an unreadable size
        // gives 0.
        rawDuration_ = error ? 0
                             : static_cast<std::int64_t>(size) * 1000 /
                                   (static_cast<std::int64_t>(info.sampleRate) * info.channels * 2);
    } else if (info.audioType != AudioTypeInfo_::kHostPcm) {
        // The settings are copied and the extractor is created without the lock, since getDuration
        // and the setters take it too; only putting the extractor in place needs it.
        HttpOptions http;
        std::optional<bool> byteSeek;
        {
            AutoMutex lock(&extractorLock_);
            http = http_;
            byteSeek = canUseSeekByte_;
        }
        auto extractor = FFMPEGExtractor::create(source_.get(), http);
        if (!extractor) {
            const int error = source_ ? source_->getErrorCode() : 0;
            state_ = EngineState::Failed;
            if (stoppedByOwner()) return;
            if (!isNetworkUrl(data.url)) {
                if (error != 0) {
                    reportWithId(Report::of(ErrorReport::Data, error));
                } else {
                    reportWithId(Report::of(ErrorReport::Output, 0));
                }
            } else {
                reportWithId(Report::of(ErrorReport::Network, -error));
            }
            return;
        }
        extractor->setByteSeekAllowed(byteSeek.value_or(true));
        extractor->setListener(currentListener());
        AutoMutex lock(&extractorLock_);
        extractor_ = std::move(extractor);
    }

    int profile = kProfileLocalFile;
    if (data.url.empty()) {
        profile = kProfileNoUrl;
    } else if (DataSourceFactory::isHTTPSource(data.url.c_str())) {
        const char* mime = nullptr;
        const bool hls = extractor_ && extractor_->getMetaData()->findCString(MetaKey::kMime, &mime) &&
                         mime != nullptr && (std::strcmp(mime, "hls") == 0 || std::strcmp(mime, "hls,applehttp") == 0);
        profile = hls ? kProfileHls : kProfileProgressiveHttp;
    }

    // A copy, so that the format of one PCM song does not carry over to the next.
    AudioParams request = outputParams_;
    if (info.audioType == AudioTypeInfo_::kRawPcm) {
        request.sampleRate = info.sampleRate;
        request.channels = info.channels;
        request.sampleFormat = 1;
    } else if (info.audioType == AudioTypeInfo_::kHostPcm) {
        if (decodeInfo_.sampleRate != nullptr) request.sampleRate = decodeInfo_.sampleRate(decodeInfo_.user);
        if (decodeInfo_.channelCount != nullptr) request.channels = decodeInfo_.channelCount(decodeInfo_.user);
        request.sampleFormat = 1;
    }

    std::unique_ptr<AudioOutput> output = makeOutput(request, profile, data);
    if (!output) {
        state_ = EngineState::Failed;
        report(Report::of(ErrorReport::NoOutput, 0));
        return;
    }
    output->setListener(&innerListener_);
    output->setDecodeInfo(decodeInfo_);
    output->setFade(AudioOutput::kStartFadeDb, AudioOutput::kStartFadeStepDb);
    {
        AutoMutex lock(&effectLock_);
        for (const EffectSlot& slot : effects_) {
            if (slot.effect != nullptr) output->addEffect(slot.effect, slot.track);
        }
    }
    {
        AutoMutex lock(&outputLock_);
        // Applied in the same locked section that publishes the output: an earlier setVolume is
        // read from volume_, a later one finds output_, so no change falls between. Negative
        // values are skipped, as the fields start at -1.
        if (volume_ >= 0) output->setVolume(volume_);
        if (balanceLeft_ >= 0 && balanceRight_ >= 0) output->setBalance(balanceLeft_, balanceRight_);
        output_ = std::move(output);
    }
    state_ = EngineState::PipelineBuilt;
    report(stateChanged(EngineState::PipelineBuilt));
}

// Picks the first audio track and passes over the rest. Without one, only raw and host PCM get an
// output, built with a null track; otherwise the result is null and the caller reports NoOutput.
// The track belongs to extractor_, which must therefore outlive the output.
std::unique_ptr<AudioOutput> PlayController::makeOutput(const AudioParams& request, int profile,
                                                        const PlayDataInfo& data) {
    MediaSource* track = nullptr;
    if (extractor_) {
        for (int i = 0; i < extractor_->countTracks(); ++i) {
            MediaSource* candidate = extractor_->getTrack(i);
            if (candidate != nullptr && candidate->getType() == MediaSource::kAudio) {
                track = candidate;
                break;
            }
        }
    }
    if (track != nullptr) {
        track->setUrl(data.url.c_str());
        track->setAudioTypeInfo(data.info);
        std::int32_t bitRate = 0;
        // A rate of 192000 replaces the profile chosen by the caller; 128000 or exactly 190000
        // keeps it.
        if (track->getMetaData()->findInt32(MetaKey::kBitRate, &bitRate) && bitRate > kHighBitRate) {
            profile = kProfileHighBitRate;
        }
        return std::make_unique<CacheAudioOutput>(track, profile, data.startMs, data.endMs, data.info, request);
    }
    if (data.info.audioType == AudioTypeInfo_::kHostPcm || data.info.audioType == AudioTypeInfo_::kRawPcm) {
        return std::make_unique<CacheAudioOutput>(nullptr, profile, data.startMs, data.endMs, data.info, request);
    }
    return nullptr;
}

void PlayController::onPrepareAsync() {
    if (!output_ || state_ != EngineState::PipelineBuilt) return;
    state_ = EngineState::Preparing;
    report(stateChanged(EngineState::Preparing));
    const bool device = audioInfo_.audioType == AudioTypeInfo_::kSourceOwnFormat && audioInfo_.deviceFlag != 0;
    const int playerType = device ? AudioOutput::kDevicePlayer : 0;
    const int result = output_->open(true, playerType, device ? 0 : AudioOutput::kNoFadeIn);
    const int error = source_ ? source_->getErrorCode() : 0;
    if (source_) source_->setListener(currentListener());
    if (result == 0 || (result == 1 && error == 0)) {
        state_ = EngineState::Ready;
        const Report message = stateChanged(EngineState::Ready);
        const Report status = Report::of(ReportMessage::Ready);
        // One lock for the pair, so the same listener gets both. They carry different contents,
        // which report() cannot do, as it sends one report through both callbacks.
        AutoMutex lock(&listenerLock_);
        if (listener_ != nullptr) {
            listener_->messageChanged(message.msg, message.ext1, message.ext2, nullptr);
            listener_->statusChanged(status.msg, status.ext1, status.ext2);
        }
        return;
    }
    state_ = EngineState::Failed;
    if (!stoppedByOwner()) report(Report::of(ErrorReport::Output, 0));
}

// Resumes from Paused or starts from Ready; in other states the command does nothing. A refused
// resume leaves the state Paused, so start can be tried again.
void PlayController::onStart() {
    if (!output_) return;
    if (state_ == EngineState::Paused) {
        if (output_->resume(false) != 0) return;
        state_ = EngineState::Playing;
    } else if (state_ == EngineState::Ready) {
        state_ = EngineState::Playing;
        output_->start(false);
    } else {
        return;
    }
    report(stateChanged(EngineState::Playing));
}

void PlayController::onPause() {
    if (output_ && state_ == EngineState::Playing) {
        state_ = EngineState::Paused;
        output_->pause(false);
        report(stateChanged(EngineState::Paused));
    }
    --pausesPending_;
}

void PlayController::onSeek(std::int64_t ms) {
    seekOutput(ms);
    --seeksPending_;
}

void PlayController::seekOutput(std::int64_t ms) {
    if (source_) source_->setInterrupted(true);
    const int result = output_ ? output_->seekTo(ms) : 0;
    {
        AutoMutex lock(&outputLock_);
        // Clears the target only if it is still this one. After seekTo(30000) and seekTo(60000),
        // the first seek finds 60000 and leaves it, so the reported position stays there until the
        // second is done. A loop's seek to 0 likewise leaves a waiting host seek to another place
        // alone.
        if (seekTarget_ == ms) {
            seekPending_ = false;
            seekTarget_ = -1;
        }
    }
    if (result != 0) {
        state_ = EngineState::Failed;
        report(Report::of(ErrorReport::Data, kSeekFailed));
    }
}

// Takes the pipeline down from user to used: the output, then the extractor whose track it plays,
// then the source the extractor was made from. Another order would leave raw pointers to freed
// objects. `reportStop` is false where the caller decides itself what to report.
void PlayController::onStop(bool reportStop) {
    rawDuration_ = 0;
    {
        AutoMutex lock(&outputLock_);
        seekPending_ = false;
        seekTarget_ = -1;
    }
    // A second stop in a row, such as the host's followed by setDataSource's, ends here, so
    // Stopped is not reported again.
    if (state_ == EngineState::Stopped) return;
    state_ = EngineState::Stopped;
    if (output_) {
        output_->stop();
        if (reportStop) report(stateChanged(EngineState::Stopped));
        std::unique_ptr<AudioOutput> output;
        {
            AutoMutex lock(&outputLock_);
            // The final position is stored and the output moved away in one locked section, so
            // getCurrentPosition sees either the output or where it ended.
            lastPosition_ = std::max<std::int64_t>(0, output_->getCurrentPosition());
            output = std::move(output_);
        }
        // Deleted outside the lock: it joins its threads.
        output.reset();
    }
    {
        AutoMutex lock(&effectLock_);
        for (const EffectSlot& slot : effects_) EffectChain::flushEffect(slot.effect);
    }
    {
        AutoMutex lock(&extractorLock_);
        extractor_.reset();
    }
    AutoMutex lock(&sourceLock_);
    source_.reset();
}

void PlayController::onOutputFailure() {
    if (!output_) return;  // a stop came first
    // Both answers are taken before onStop drops the source, and Failed is set after it, because
    // onStop leaves the state at Stopped.
    const bool silent = quiet();
    const bool owner = stoppedByOwner();
    onStop(false);
    state_ = EngineState::Failed;
    if (!silent && !owner) report(Report::of(ErrorReport::Output, 0));
}

void PlayController::onCompletion() {
    if (!output_) return;  // a stop came first
    const bool silent = quiet();
    const int error = source_ ? source_->getErrorCode() : 0;
    // A song that ends with a source error is a failure, not a completion, so it neither loops nor
    // reports Completed.
    if (error != 0) {
        const bool owner = stoppedByOwner();
        // A network transfer cut short is the network's error.
        const bool network = isNetworkUrl(url_) && source_->getType() != DataSource::kStream;
        onStop(false);
        state_ = EngineState::Failed;
        if (!silent && !owner) report(Report::of(network ? ErrorReport::Network : ErrorReport::Data, error));
        return;
    }
    if (loopCount_ != 0) {
        // Set to 2, the count is 1 after the first end and 0 after the second, and the third end
        // stops: three plays. A repeat keeps the whole pipeline and only seeks to 0.
        if (loopCount_ > 0) --loopCount_;
        seekOutput(0);
        return;
    }
    onStop(false);
    if (!silent) report(Report::of(ReportMessage::Completed));
}

}  // namespace PlimoPlayer
