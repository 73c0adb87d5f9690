/*
 * Joins a decoder to a player: the player pulls PCM through readCallback, which calls the
 * subclass's read, and signals its end through endCallback, which sends the listener a report. The
 * control methods forward to the player and record the state in flags, so they also work while no
 * player exists. A seek moves the clock at once and leaves the decoding to the pending seek. For
 * host PCM, decode info has to be set before open, which takes the player's format from it.
 */
#include "engine/media/output/AudioOutput.h"

#include "engine/record/Listener.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace PlimoPlayer {

namespace {
constexpr int kQuietestGain = -24;
}  // namespace

AudioOutput::AudioOutput(MediaSource* track, const AudioParams& request, std::int64_t startMs, std::int64_t endMs,
                         const AudioTypeInfo_& info)
    : params_(request), endMs_(endMs), audioInfo_(info) {
    // params_ goes in by address, so the decoder can settle it here and playerFormat later reads
    // the settled rate and channels.
    decoder_ = AudioDecoder::create(track, &params_, &audioInfo_);
    if (decoder_) decoder_->setBlockPool(&blockPool_);
    // Without a decoder nothing can ever be decoded: say so at once, so that
    // pre-buffering ends instead of waiting for data that never comes.
    if (!decoder_) endState_ = AudioDecoder::kBadFrame;
    if (startMs > 0) {
        pendingSeekMs_ = startMs;
        pendingSeek_ = 2;
        seekBaseMs_ = startMs;
        clock_.setNow(startMs);
        clock_.setBase(startMs);
    }
}

AudioOutput::~AudioOutput() { destroyPlayer(); }

void AudioOutput::destroyPlayer() {
    // The qualified call runs this class's stop even if a subclass overrides it. A second
    // destroyPlayer finds player_ null and has nothing left to delete, so a subclass may call it
    // before the base destructor does.
    AudioOutput::stop();
    std::unique_ptr<AudioPlayer> player;
    {
        AutoMutex lock(&playerLock_);
        player = std::move(player_);
    }
    // Deleted outside the lock: the player joins its device thread, whose
    // callbacks must not wait for us.
    player.reset();
}

AudioPlayerFormat AudioOutput::playerFormat() const {
    AudioPlayerFormat format{0, 0, 0, 0, 0};
    if (audioInfo_.audioType == AudioTypeInfo_::kRawPcm) {
        format.sampleRate = audioInfo_.sampleRate;
        format.channels = audioInfo_.channels;
    } else if (audioInfo_.audioType == AudioTypeInfo_::kHostPcm) {
        if (decodeInfo_.sampleRate != nullptr) format.sampleRate = decodeInfo_.sampleRate(decodeInfo_.user);
        if (decodeInfo_.channelCount != nullptr) format.channels = decodeInfo_.channelCount(decodeInfo_.user);
    } else {
        format.sampleRate = params_.sampleRate;
        format.channels = params_.channels;
        format.bitsPerSample = params_.bitsPerSample > 0 ? params_.bitsPerSample : 16;
        format.reserved2 = audioInfo_.deviceFlag;
        if (decoder_ && !decoder_->isPCMOutput()) {
            // Eight times the rate at an eighth of the bits keeps the byte rate: 44100 Hz at 16
            // bits becomes 352800 Hz at 2 bits.
            format.sampleRate *= 8;
            format.bitsPerSample /= 8;
        }
    }
    return format;
}

int AudioOutput::open(bool enable, int playerType, std::int64_t /*options*/) {
    AutoMutex lock(&playerLock_);
    stopping_ = false;
    if (!enable) return 0;
    if (decoder_ && !decoder_->isPCMOutput() && playerType != kDevicePlayer) return -1;
    const AudioPlayerFormat format = playerFormat();
    playerMade_ = true;
    player_.reset(createAudioPlayer(this, readCallback, endCallback, &format, playerType));
    int result = 0;
    if (player_) {
        result = player_->prepare();
        // A player that prepared well still passes on an end state set earlier, such as kBadFrame
        // from a constructor that got no decoder.
        if (result == 0) result = endState_;
        if (player_->supportsVolume()) player_->setVolume(volume_);
    }
    return result;
}

int AudioOutput::start(bool internal) {
    AutoMutex lock(&playerLock_);
    int result = 0;
    if (player_) {
        result = player_->start(internal);
        started_ = true;
    }
    userPaused_ = false;
    return result;
}

int AudioOutput::pause(bool internal) {
    AutoMutex lock(&playerLock_);
    int result = 0;
    if (player_) {
        result = player_->pause(internal);
        paused_ = true;
    }
    // An internal pause leaves userPaused_ alone, so a stall can be told from the user's own
    // pause.
    if (!internal) userPaused_ = true;
    return result;
}

int AudioOutput::resume(bool internal) {
    AutoMutex lock(&playerLock_);
    int result = 0;
    if (player_) {
        result = player_->resume(internal);
        paused_ = false;
    }
    userPaused_ = false;
    return result;
}

int AudioOutput::seekTo(std::int64_t ms) {
    AutoMutex lock(&seekLock_);
    pendingSeekMs_ = ms;
    pendingSeek_ = 2;
    seekBaseMs_ = ms;
    if (endState_ != AudioDecoder::kEndOfStream) {
        AutoMutex playerLock(&playerLock_);
        // This only begins the player's seek, which a later seekTo below 0 ends; AudioQueuePlayer
        // does not call the read callback while it lasts.
        if (player_) player_->seekTo(ms);
    }
    clock_.setNow(ms);
    clock_.setBase(ms);
    return 0;
}

void AudioOutput::stop() {
    AudioPlayer* player = nullptr;
    {
        AutoMutex lock(&playerLock_);
        stopping_ = true;
        started_ = false;
        player = player_.get();
    }
    // Outside the lock: the player's stop waits for a refill under way, and
    // a refill must never wait for us. Only this (event) thread replaces or
    // deletes the player, so the pointer stays valid.
    if (player != nullptr) player->stop();
}

int AudioOutput::flush() {
    AutoMutex lock(&playerLock_);
    return player_ ? player_->flush() : 0;
}

int AudioOutput::addEffect(AudioEffect* effect, int trackIndex) {
    if (effect == nullptr || trackIndex != 0) return 0;
    return effects_.add(effect, params_.sampleRate, params_.channels) ? 1 : 0;
}

void AudioOutput::setGain(int gain) {
    float volume = 1.0f;
    if (gain < kQuietestGain) {
        volume = 0.0f;
    } else if (gain < 0) {
        // At -20 this gives 0.1 and at -24 about 0.063; from -25 down the branch above mutes.
        volume = static_cast<float>(std::pow(10.0, gain / 20.0));
    } else if (gain > 0) {
        volume = static_cast<float>(std::pow(10.0, gain / 10.0));
    }
    // Stored even without a player, because open applies it to the one it makes.
    volume_ = volume;
    AutoMutex lock(&playerLock_);
    if (player_ && player_->supportsVolume()) player_->setVolume(volume);
}

void AudioOutput::setBalance(float left, float right) {
    balanceLeft_ = std::max(0.0f, left);
    balanceRight_ = std::max(0.0f, right);
}

void AudioOutput::setVolume(float volume) {
    AutoMutex lock(&playerLock_);
    if (player_ && player_->supportsVolume()) {
        player_->setVolume(volume);
        // A zero mutes in the player and keeps the software volume for later.
        if (volume > 0) volume_ = volume;
    } else {
        volume_ = volume;
    }
}

std::int64_t AudioOutput::getCurrentPosition() {
    AutoMutex lock(&playerLock_);
    // A player position counts from the last seek, so the seek time is added: 1500 ms played after
    // a seek to 60000 reads as 61500. Without a player the clock answers.
    if (audioInfo_.audioType == AudioTypeInfo_::kHostPcm) {
        return player_ ? player_->getPosition() + seekBaseMs_ : clock_.now();
    }
    if (player_ && player_->hasOwnClock()) return player_->getPosition() + clock_.getBase();
    return clock_.now();
}

void AudioOutput::setDecodeInfo(const _DecodeInfo& info) {
    decodeInfo_ = info;
    // The decoder gets the address of the member copy, so the caller's struct need not outlive
    // this call.
    if (decoder_) decoder_->setDecodeInfo(&decodeInfo_);
}

void AudioOutput::setFade(int gainDb, int stepDb) {
    fadeGainDb_ = gainDb;
    fadeStepDb_ = stepDb;
}

void AudioOutput::report(const Report& sent) {
    if (listener_ != nullptr) listener_->statusChanged(sent.msg, sent.ext1, sent.ext2);
}

bool AudioOutput::playerSupportsVolume() {
    AutoMutex lock(&playerLock_);
    return player_ && player_->supportsVolume();
}

std::int32_t AudioOutput::readCallback(void* user, void* buffer, std::int32_t capacity) {
    auto* output = static_cast<AudioOutput*>(user);
    if (output == nullptr) return -1;
    const int read = output->read(buffer, capacity);
    // A short read is padded with zeros but still returned as its own length: 3000 bytes of 4096
    // leave 1096 bytes of silence. A -1 leaves the buffer untouched and tells the player that the
    // data has ended.
    if (read >= 0 && read < capacity) {
        std::memset(static_cast<char*>(buffer) + read, 0, static_cast<std::size_t>(capacity - read));
    }
    return read;
}

void AudioOutput::endCallback(void* user, void* player) {
    auto* output = static_cast<AudioOutput*>(user);
    // The exchange lets the first caller through and turns later ones away, so the end is reported
    // once for as long as endReported_ stays set.
    if (output == nullptr || output->endReported_.exchange(true)) return;
    if (player != nullptr && static_cast<AudioPlayer*>(player)->hasFailed()) {
        output->report(kOutputFailed);
    } else {
        output->report(Report::of(ReportMessage::Completed));
    }
}

}  // namespace PlimoPlayer
