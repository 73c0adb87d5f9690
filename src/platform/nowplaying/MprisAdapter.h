#pragma once

#include "platform/glib/BusConnection.h"
#include "platform/nowplaying/NowPlayingCenter.h"
#include "platform/nowplaying/RemoteCommandCenter.h"
#include "platform/subscription/Subscription.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

typedef struct _GDBusMethodInvocation GDBusMethodInvocation;
typedef struct _GVariant GVariant;
typedef struct _GError GError;

namespace plat {

class GLibLoopSource;

/// Whether and how the list starts again at its end; "None" plays it once.
enum class MprisLoopStatus { None, Track, Playlist };

/// The play mode as MPRIS shows it: a loop status and a shuffle switch.
struct MprisPlayMode {
    MprisLoopStatus loop = MprisLoopStatus::Playlist;
    bool shuffle = false;

    bool operator==(const MprisPlayMode&) const = default;
};

/// What the desktop may ask of the player beyond the remote commands. Each
/// is called on the main thread; an address reaches its road only once its
/// scheme is one the player opens.
struct MprisControls {
    /// Brings the main window back, also after it was closed.
    std::function<void()> raise;
    /// A local file, to be opened as the file manager's "open with" does.
    std::function<void(const std::filesystem::path& file)> openFile;
    /// An http or https address.
    std::function<void(const std::string& url)> openURL;
    std::function<void()> stop;
    /// 0 to 1.
    std::function<void(double volume)> setVolume;
    std::function<void(MprisLoopStatus loop)> setLoopStatus;
    std::function<void(bool shuffle)> setShuffle;
    /// The audio types that `openFile` takes.
    std::vector<std::string> mimeTypes;
};

/// Which of the player's controls mean something now; with nothing loaded
/// none does.
struct MprisCapabilities {
    bool canPlay = false;
    bool canPause = false;
    bool canSeek = false;
    bool canGoNext = false;
    bool canGoPrevious = false;

    bool operator==(const MprisCapabilities&) const = default;
};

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
    static std::unique_ptr<MprisAdapter> open(NowPlayingCenter& nowPlaying, RemoteCommandCenter& commands,
                                              MprisControls controls);

    ~MprisAdapter();
    MprisAdapter(const MprisAdapter&) = delete;
    MprisAdapter& operator=(const MprisAdapter&) = delete;

    /// The object path of the current track; it changes with title or artist.
    const std::string& trackId() const { return trackId_; }

    /// Shows what the player can do now; the changed ones are signalled.
    void setCapabilities(const MprisCapabilities& capabilities);
    const MprisCapabilities& capabilities() const { return capabilities_; }
    /// Shows the player's volume, 0 to 1; a change is signalled.
    void setVolume(double volume);
    /// Shows the play mode; a change is signalled.
    void setPlayMode(const MprisPlayMode& mode);

private:
    using Change = std::pair<const char*, GVariant*>;

    MprisAdapter(NowPlayingCenter& nowPlaying, RemoteCommandCenter& commands, MprisControls controls,
                 BusConnection connection);

    bool registerObjects(std::string& why);
    void published(const NowPlayingCenter::Publication& publication);
    /// Rebuilds the metadata when title, artist or length changed; whether it did.
    bool refreshMetadata();
    /// Sinks floating values; takes no reference from others.
    void emitChanged(const std::vector<Change>& changes);
    GVariant* playerProperty(const std::string& name) const;
    GVariant* rootProperty(const std::string& name) const;
    /// The error name and text for a refused call; nothing when it was taken.
    std::optional<std::pair<const char*, std::string>> playerCall(const std::string& method, GVariant* parameters);
    std::optional<std::pair<const char*, std::string>> openUri(const std::string& uri);
    /// False for a value out of the property's range.
    bool setPlayerProperty(const std::string& name, GVariant* value);
    void sendCommand(RemoteCommand command, std::optional<double> seconds = std::nullopt);
    std::int64_t positionMicroseconds() const;

    static void onMethodCall(GDBusConnection*, const char*, const char*, const char* interfaceName,
                             const char* methodName, GVariant* parameters, GDBusMethodInvocation* invocation,
                             void* self);
    static GVariant* onGetProperty(GDBusConnection*, const char*, const char*, const char* interfaceName,
                                   const char* propertyName, GError**, void* self);
    static int onSetProperty(GDBusConnection*, const char*, const char*, const char* interfaceName,
                             const char* propertyName, GVariant* value, GError**, void* self);

    NowPlayingCenter& nowPlaying_;
    RemoteCommandCenter& commands_;
    const MprisControls controls_;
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
    MprisCapabilities capabilities_;
    double volume_ = 1.0;
    MprisPlayMode playMode_;
    Subscription subscription_;
};

}  // namespace plat
