/*
 * Wraps one `PlayController`, turning optional text, doubles and audio type numbers into the forms
 * it takes and passing each command on. The shorter data source overloads end in two full
 * versions, one for paths and one for streams; both store the play type before the controller call
 * and the audio type after it. Volume and both types are kept here in atomics, so reading them
 * does not involve the controller.
 */
#include "player/core/ZQCorePlayerManager.h"

#include "engine/ffmpeg/MediaLibrary.h"
#include "engine/media/source/DataSourceFactory.h"
#include "player/core/TruncatedTo.h"

namespace {

// Raw PCM has no header that tells its format, so rate and channels have to be supplied for this
// audio type.
constexpr std::int32_t kRawPcm = 3;
constexpr std::int32_t kRawPcmSampleRate = 8000;
constexpr std::int32_t kRawPcmChannels = 1;

bool hasNul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

}  // namespace

ZQCorePlayerManager::ZQCorePlayerManager() {
    // The library comes first because the controller starts with a thread of its own.
    PlimoPlayer::initMediaLibrary();
    playC_ = std::make_unique<PlimoPlayer::PlayController>();
}

ZQCorePlayerManager::~ZQCorePlayerManager() {
    stop();
    // Reset by hand because `playC_` is declared first and would otherwise be destroyed last,
    // after the atomics. This way the controller and its thread end while the other members still
    // exist.
    playC_.reset();
}

std::optional<std::string> ZQCorePlayerManager::MyUTF8String(std::optional<std::string_view> text) {
    if (!text || hasNul(*text)) return std::nullopt;
    return std::string(*text);
}

PlimoPlayer::AudioTypeInfo_ ZQCorePlayerManager::audioTypeInfo(std::int32_t audioType) {
    // Value-initialized, so for audio types other than `kRawPcm` the rate and channels keep their
    // defaults.
    PlimoPlayer::AudioTypeInfo_ info{};
    info.audioType = audioType;
    if (audioType == kRawPcm) {
        info.sampleRate = kRawPcmSampleRate;
        info.channels = kRawPcmChannels;
    }
    return info;
}

int ZQCorePlayerManager::setDataSourceWithPath(std::optional<std::string_view> path, std::int64_t playType,
                                               std::int32_t audioType, double start, double end) {
    type_ = playType;
    const std::optional<std::string> url = MyUTF8String(path);
    // A missing path, or one with a NUL byte, goes in as null, and the controller's answer is
    // returned as it is. `url` has to be a named local so that its characters outlive the call.
    // The type fields are stored whatever the result, so after a refusal they describe the source
    // that was tried.
    const int result = playC_->setDataSource(url ? url->c_str() : nullptr, audioTypeInfo(audioType),
                                             truncatedTo<std::int64_t>(start), truncatedTo<std::int64_t>(end));
    audioType_ = audioType;
    return result;
}

int ZQCorePlayerManager::setDataSourceWithPath(std::optional<std::string_view> path, std::int64_t playType,
                                               double start, double end) {
    return setDataSourceWithPath(path, playType, 0, start, end);
}

int ZQCorePlayerManager::setDataSourceWithPath(std::optional<std::string_view> path, std::int64_t playType) {
    return setDataSourceWithPath(path, playType, 0, 0, 0);
}

void ZQCorePlayerManager::setDataSource(PlimoPlayer::NetStreamObject* stream, std::int64_t playType,
                                        std::int32_t audioType, double start, double end,
                                        std::optional<std::string_view> songHash) {
    type_ = playType;
    // The controller copies the hash, so the text need not outlive the call.
    std::string hash;
    // A view need not end in a NUL, so the text is copied into a string before `c_str()` is used.
    if (songHash) hash.assign(*songHash);
    playC_->setDataSource(PlimoPlayer::createStreamDataSource(stream), audioTypeInfo(audioType),
                          truncatedTo<std::int64_t>(start), truncatedTo<std::int64_t>(end),
                          hash.empty() ? nullptr : hash.c_str());
    audioType_ = audioType;
}

void ZQCorePlayerManager::setDataSource(PlimoPlayer::NetStreamObject* stream, std::int64_t playType,
                                        std::int32_t audioType, double start, double end) {
    setDataSource(stream, playType, audioType, start, end, std::nullopt);
}

void ZQCorePlayerManager::setDataSource(PlimoPlayer::NetStreamObject* stream, std::int64_t playType, double start,
                                        double end) {
    setDataSource(stream, playType, 0, start, end, std::nullopt);
}

void ZQCorePlayerManager::prepareAsync() { playC_->prepareAsync(); }

void ZQCorePlayerManager::start() { playC_->start(); }

void ZQCorePlayerManager::pause() { playC_->pause(); }

void ZQCorePlayerManager::stop() { playC_->stop(); }

// The fraction is dropped: 1500.9 seeks to 1500. Not a number seeks to 0, and values beyond the
// 64-bit range are held at its ends.
void ZQCorePlayerManager::seekTo(double milliseconds) { playC_->seekTo(truncatedTo<std::int64_t>(milliseconds)); }

// Whole milliseconds become seconds with their fraction: 245500 gives 245.5.
double ZQCorePlayerManager::duration() const { return static_cast<double>(playC_->getDuration()) / 1000.0; }

double ZQCorePlayerManager::position() const { return static_cast<double>(playC_->getCurrentPosition()) / 1000.0; }

PlimoPlayer::EngineState ZQCorePlayerManager::getStatus() const { return playC_->getStatus(); }

PlimoPlayer::AudioParams ZQCorePlayerManager::outputAudioParams() const { return playC_->getOutputParams(); }

void ZQCorePlayerManager::setVolume(float volume) {
    volume_ = volume;
    playC_->setVolume(volume);
}

void ZQCorePlayerManager::setVolume(float volume, std::int32_t trackIndex) {
    volume_ = volume;
    // The gain loses its fraction toward zero, so 3.7 is sent as 3 and 0.8 as 0, while `volume_`
    // keeps the full value. Both overloads write `volume_`, so `volume()` returns whichever was
    // set last.
    playC_->setVolumeGain(truncatedTo<std::int32_t>(volume), trackIndex);
}

void ZQCorePlayerManager::setBalance(float left, float right) { playC_->setBalance(left, right); }

std::int32_t ZQCorePlayerManager::getLoopCount() const { return playC_->getLoopCount(); }

void ZQCorePlayerManager::setLoopCount(std::int32_t count) { playC_->setLoopCount(count); }

bool ZQCorePlayerManager::addAudioEffect(PlimoPlayer::AudioEffect* effect, std::int32_t trackIndex) {
    return playC_->addAudioEffect(effect, trackIndex);
}

void ZQCorePlayerManager::removeAudioEffect(PlimoPlayer::AudioEffect*, std::int32_t) {}

void ZQCorePlayerManager::setCanUseSeekByte(bool allowed) { playC_->setCanUseSeekByte(allowed); }

bool ZQCorePlayerManager::setUnicomProxy(std::optional<std::string_view> header) {
    if (!header) return playC_->setUnicomProxy(nullptr);
    // Refused here because `c_str()` would show the controller only the part before the NUL. The
    // temporary string below adds the terminator a view lacks and lives until the call returns.
    if (hasNul(*header)) return false;
    return playC_->setUnicomProxy(std::string(*header).c_str());
}

bool ZQCorePlayerManager::setProxyServer(std::optional<std::string_view> host, std::int32_t port) {
    if (!host) return playC_->setProxyServer(nullptr, port);
    // Same rule as for the header: a host "a\0b" would otherwise be set as "a".
    if (hasNul(*host)) return false;
    return playC_->setProxyServer(std::string(*host).c_str(), port);
}

void ZQCorePlayerManager::setListener(PlimoPlayer::Listener* listener) { playC_->setListener(listener); }
