#pragma once

#include "platform/glib/BusConnection.h"
#include "platform/nowplaying/NowPlayingCenter.h"
#include "platform/nowplaying/RemoteCommandCenter.h"
#include "platform/subscription/Subscription.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

typedef struct _GDBusMethodInvocation GDBusMethodInvocation;
typedef struct _GVariant GVariant;
typedef struct _GError GError;

namespace plat {

class GLibLoopSource;

/// Shows a now-playing centre on the session bus as an MPRIS player
/// ("org.mpris.MediaPlayer2.plimo" at "/org/mpris/MediaPlayer2"), and gives
/// the bus's method calls, through which the desktop also sends its media
/// keys, to a remote command centre. Calls arrive on GLib's default main
/// context, which the main run loop polls.
///
/// Thread contract: made, used and destroyed on the main thread.
class MprisAdapter {
public:
    static constexpr const char* kBusName = "org.mpris.MediaPlayer2.plimo";
    static constexpr const char* kObjectPath = "/org/mpris/MediaPlayer2";

    /// Connected to the session bus of the environment, the name owned;
    /// nothing when there is no bus or the name is taken. The reason is
    /// logged once per process.
    static std::unique_ptr<MprisAdapter> open(NowPlayingCenter& nowPlaying, RemoteCommandCenter& commands);

    ~MprisAdapter();
    MprisAdapter(const MprisAdapter&) = delete;
    MprisAdapter& operator=(const MprisAdapter&) = delete;

    /// The object path of the current track; it changes with title or artist.
    const std::string& trackId() const { return trackId_; }

private:
    MprisAdapter(NowPlayingCenter& nowPlaying, RemoteCommandCenter& commands, BusConnection connection);

    bool registerObjects(std::string& why);
    void published(const NowPlayingCenter::Publication& publication);
    /// Rebuilds the metadata when title, artist or length changed; whether it did.
    bool refreshMetadata();
    /// Sinks a floating `value`; takes no reference from another.
    void emitChanged(const char* property, GVariant* value);
    GVariant* playerProperty(const std::string& name) const;
    static GVariant* rootProperty(const std::string& name);
    void playerCall(const std::string& method, GVariant* parameters);
    void sendCommand(RemoteCommand command, std::optional<double> seconds = std::nullopt);
    std::int64_t positionMicroseconds() const;

    static void onMethodCall(GDBusConnection*, const char*, const char*, const char* interfaceName,
                             const char* methodName, GVariant* parameters, GDBusMethodInvocation* invocation,
                             void* self);
    static GVariant* onGetProperty(GDBusConnection*, const char*, const char*, const char* interfaceName,
                                   const char* propertyName, GError**, void* self);

    NowPlayingCenter& nowPlaying_;
    RemoteCommandCenter& commands_;
    std::unique_ptr<GLibLoopSource> loop_;
    BusConnection connection_;
    unsigned rootRegistration_ = 0;
    unsigned playerRegistration_ = 0;
    std::string title_;
    std::optional<std::string> artist_;
    std::int64_t length_ = 0;
    std::string trackId_;
    std::uint64_t trackNumber_ = 0;
    GVariant* metadata_ = nullptr;
    std::string status_;
    Subscription subscription_;
};

}  // namespace plat
