#pragma once

#include "engine/media/controller/PlayController.h"
#include "player/core/ZQPlayerManager.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace PlimoPlayer {
class AudioEffect;
class Listener;
class NetStreamObject;
}  // namespace PlimoPlayer

/// The host-side face of one engine play controller, which it owns with its
/// event thread. Each method is one controller command; the interface layer
/// speaks milliseconds as doubles, and seconds for `duration` and
/// `position`, the controller whole milliseconds.
///
/// Thread contract: every operation from any thread; commands only queue
/// for the controller's event thread, getters read its current values. A
/// listener set with `setListener` must stay alive until it is replaced or
/// the manager is gone. A listener may read `duration` and `position` only
/// inside reports that the controller sends from its event thread without
/// its output lock, such as the change to `EngineState::Stopped`: the
/// getters take that lock.
class ZQCorePlayerManager : public ZQPlayerManager {
public:
    /// Play types of `type`.
    static constexpr std::int64_t kTypeSong = 0;
    static constexpr std::int64_t kTypeVoiceMessage = 1;
    static constexpr std::int64_t kTypeTryListen = 2;
    static constexpr std::int64_t kTypeBackgroundMusic = 3;

    /// Sets up the media library once per process and starts a controller.
    ZQCorePlayerManager();
    /// Stops playback, then ends the controller and its thread.
    ~ZQCorePlayerManager() override;

    /// The text the controller opens: nothing for nothing, and the text
    /// unchanged otherwise, since a path's file-system form on Linux is its
    /// UTF-8 bytes. A text with a NUL byte gives nothing: cut at the NUL it
    /// would name another file.
    static std::optional<std::string> MyUTF8String(std::optional<std::string_view> text);

    /// Plays from a path or an "http://" or "rtmp://" address; start and end
    /// in milliseconds (0 = the whole song). 0, or -1 when the controller
    /// refuses the text (longer than 1023 bytes).
    int setDataSourceWithPath(std::optional<std::string_view> path, std::int64_t playType, std::int32_t audioType,
                              double start, double end);
    int setDataSourceWithPath(std::optional<std::string_view> path, std::int64_t playType, double start, double end);
    int setDataSourceWithPath(std::optional<std::string_view> path, std::int64_t playType);
    /// Plays from a download-engine stream, which the new data source takes
    /// a reference of its own on. An empty song hash counts as none; the
    /// controller keeps its own copy and reports it with the source's errors.
    void setDataSource(PlimoPlayer::NetStreamObject* stream, std::int64_t playType, std::int32_t audioType,
                       double start, double end, std::optional<std::string_view> songHash);
    void setDataSource(PlimoPlayer::NetStreamObject* stream, std::int64_t playType, std::int32_t audioType,
                       double start, double end);
    void setDataSource(PlimoPlayer::NetStreamObject* stream, std::int64_t playType, double start, double end);

    void prepareAsync();
    void start();
    void pause();
    void stop();
    /// Milliseconds.
    void seekTo(double milliseconds);
    /// Seconds.
    double duration() const;
    /// Seconds; a pending seek's target until the seek has run.
    double position() const;
    PlimoPlayer::EngineState getStatus() const;
    /// A copy of the format the current output plays, or of the one asked of
    /// the next output while there is none.
    PlimoPlayer::AudioParams outputAudioParams() const;

    float volume() const { return volume_; }
    // Virtual, like the few below, so that a subclass can watch what the
    // effect manager does with the player.
    virtual void setVolume(float volume);
    void setPersistentVolume(float volume) { setVolume(volume); }
    /// Stores the volume and hands it, truncated to a whole number, to the
    /// controller as the gain of the track.
    void setVolume(float volume, std::int32_t trackIndex);
    virtual void setBalance(float left, float right);
    std::int32_t getLoopCount() const;
    void setLoopCount(std::int32_t count);

    /// True when the effect took one of the controller's 32 slots; false for
    /// a null effect or when all are taken. The effect must outlive the manager.
    virtual bool addAudioEffect(PlimoPlayer::AudioEffect* effect, std::int32_t trackIndex);
    /// Leaves the effect where it is: a registered effect stays for good.
    void removeAudioEffect(PlimoPlayer::AudioEffect* effect, std::int32_t trackIndex);
    /// Whether the demuxer may seek by bytes, from the next prepare on.
    void setCanUseSeekByte(bool allowed);
    /// The extra request header of the engine's http requests from the next
    /// song on, or none. False, and nothing changes, for a text that is too
    /// long or not one line.
    bool setUnicomProxy(std::optional<std::string_view> header);
    /// The http proxy of the engine's requests from the next song on; no host
    /// or port 0 removes it. False, and nothing changes, for a host that is
    /// not one line or too long.
    bool setProxyServer(std::optional<std::string_view> host, std::int32_t port);
    /// Null removes the listener.
    void setListener(PlimoPlayer::Listener* listener);

    std::int32_t audioType() const { return audioType_; }
    std::int64_t type() const { return type_; }
    void setType(std::int64_t type) { type_ = type; }

private:
    static PlimoPlayer::AudioTypeInfo_ audioTypeInfo(std::int32_t audioType);

    std::unique_ptr<PlimoPlayer::PlayController> playC_;
    std::atomic<float> volume_{1.0f};
    std::atomic<std::int32_t> audioType_{0};
    std::atomic<std::int64_t> type_{0};
};
