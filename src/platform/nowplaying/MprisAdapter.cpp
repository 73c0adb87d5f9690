/*
 * Publishes the application's playback as an MPRIS player on the session bus and turns calls from
 * bus clients into player commands. Opening connects, fills the first metadata and status,
 * registers two interfaces on one object path and requests the bus name last. Now-playing
 * publications and the set functions then update cached fields and signal what differs. Property
 * reads are answered from those caches, while the position is read from the now-playing
 * information each time. Client calls and writes go to the command centre or the MprisControls
 * callbacks and leave the caches alone.
 */
#include "platform/nowplaying/MprisAdapter.h"

#include "platform/glib/GLibLoopSource.h"
#include "platform/glib/PrivateBus.h"
#include "platform/system/SystemLog.h"

#include <gio/gio.h>

#include <algorithm>
#include <atomic>
#include <cmath>

namespace plat {
namespace {

constexpr const char* kRootInterface = "org.mpris.MediaPlayer2";
constexpr const char* kPlayerInterface = "org.mpris.MediaPlayer2.Player";
constexpr const char* kTrackPathPrefix = "/org/plimo/track/";

// GDBus checks calls against this description before the handlers see them, so names, types and
// access here must agree with the code below. A property added here needs its own branch in
// playerProperty or rootProperty, as names without one fall through to a boolean answer on their
// last line.
constexpr const char* kIntrospection = R"(<node>
  <interface name="org.mpris.MediaPlayer2">
    <method name="Raise"/>
    <method name="Quit"/>
    <property name="CanQuit" type="b" access="read"/>
    <property name="CanRaise" type="b" access="read"/>
    <property name="HasTrackList" type="b" access="read"/>
    <property name="Identity" type="s" access="read"/>
    <property name="SupportedUriSchemes" type="as" access="read"/>
    <property name="SupportedMimeTypes" type="as" access="read"/>
  </interface>
  <interface name="org.mpris.MediaPlayer2.Player">
    <method name="Next"/>
    <method name="Previous"/>
    <method name="Pause"/>
    <method name="PlayPause"/>
    <method name="Stop"/>
    <method name="Play"/>
    <method name="Seek"><arg direction="in" name="Offset" type="x"/></method>
    <method name="SetPosition">
      <arg direction="in" name="TrackId" type="o"/>
      <arg direction="in" name="Position" type="x"/>
    </method>
    <method name="OpenUri"><arg direction="in" name="Uri" type="s"/></method>
    <property name="PlaybackStatus" type="s" access="read"/>
    <property name="Rate" type="d" access="readwrite"/>
    <property name="MinimumRate" type="d" access="read"/>
    <property name="MaximumRate" type="d" access="read"/>
    <property name="Volume" type="d" access="readwrite"/>
    <property name="LoopStatus" type="s" access="readwrite"/>
    <property name="Shuffle" type="b" access="readwrite"/>
    <property name="Metadata" type="a{sv}" access="read"/>
    <property name="Position" type="x" access="read"/>
    <property name="CanGoNext" type="b" access="read"/>
    <property name="CanGoPrevious" type="b" access="read"/>
    <property name="CanPlay" type="b" access="read"/>
    <property name="CanPause" type="b" access="read"/>
    <property name="CanSeek" type="b" access="read"/>
    <property name="CanControl" type="b" access="read"/>
  </interface>
</node>)";

// The bus side counts positions and lengths in microseconds, while the now-playing information and
// the remote commands count in seconds.
constexpr std::int64_t kMicroseconds = 1'000'000;

// D-Bus error names that openUri returns and onMethodCall sends to the client.
constexpr const char* kInvalidArgs = "org.freedesktop.DBus.Error.InvalidArgs";
constexpr const char* kFileNotFound = "org.freedesktop.DBus.Error.FileNotFound";
constexpr const char* kNotSupported = "org.freedesktop.DBus.Error.NotSupported";

// The flag is shared by the whole process, so one failure is logged and later ones stay silent,
// even when their reason differs.
void logNoPlayerOnce(const std::string& why) {
    static std::atomic_flag logged;
    if (!logged.test_and_set()) systemLog("Media keys: no MPRIS player on the session bus: " + why);
}

// A state other than playing or paused reads as "Stopped", so several states may share that name.
const char* statusName(PlaybackState state) {
    switch (state) {
        case PlaybackState::Playing: return "Playing";
        case PlaybackState::Paused: return "Paused";
        default: return "Stopped";
    }
}

const char* loopStatusName(MprisLoopStatus loop) {
    switch (loop) {
        case MprisLoopStatus::None: return "None";
        case MprisLoopStatus::Track: return "Track";
        default: return "Playlist";
    }
}

// Searches through loopStatusName so that reading and writing share one set of spellings. The
// match is exact: "Track" is found, "track" gives nothing.
std::optional<MprisLoopStatus> loopStatusNamed(std::string_view name) {
    for (const auto loop : {MprisLoopStatus::None, MprisLoopStatus::Track, MprisLoopStatus::Playlist}) {
        if (name == loopStatusName(loop)) return loop;
    }
    return std::nullopt;
}

// Parsed on first use and never freed, so the interface descriptions looked up in it stay valid
// for as long as objects are registered.
GDBusNodeInfo* introspection() {
    static GDBusNodeInfo* const info = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
    return info;
}

// Returns a floating reference, which the builder or GDBus takes over from the caller.
GVariant* stringList(std::initializer_list<const char*> items) {
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE("as"));
    for (const char* item : items) g_variant_builder_add(&builder, "s", item);
    return g_variant_builder_end(&builder);
}

GVariant* stringList(const std::vector<std::string>& items) {
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE("as"));
    for (const std::string& item : items) g_variant_builder_add(&builder, "s", item.c_str());
    return g_variant_builder_end(&builder);
}

/// The local file a "file:" URI names; nothing for another host or a
/// malformed one.
std::optional<std::filesystem::path> localFile(const std::string& uri) {
    gchar* host = nullptr;
    gchar* name = g_filename_from_uri(uri.c_str(), &host, nullptr);
    const bool local = name && (!host || std::string_view(host) == "localhost");
    std::optional<std::filesystem::path> file;
    if (local) file = name;
    // GLib allocated both strings, and the path has its own copy by now. g_free accepts null, so a
    // URI that failed to parse needs no separate branch.
    g_free(host);
    g_free(name);
    return file;
}

/// Whether an http or https URI is well formed and names a host.
bool hasHost(const std::string& uri) {
    GUri* parsed = g_uri_parse(uri.c_str(), G_URI_FLAGS_NONE, nullptr);
    if (!parsed) return false;
    const char* host = g_uri_get_host(parsed);
    // The host can be null or an empty string, and both count as missing. It belongs to the parsed
    // URI, so it must be tested before the unref.
    const bool named = host && *host;
    g_uri_unref(parsed);
    return named;
}

}  // namespace

std::unique_ptr<MprisAdapter> MprisAdapter::open(NowPlayingCenter& nowPlaying, RemoteCommandCenter& commands,
                                                 MprisControls controls) {
    std::string why;
    auto connection = openPrivateBus(G_BUS_TYPE_SESSION, why);
    if (!connection) {
        logNoPlayerOnce(why);
        return nullptr;
    }
    // The player lives on when the bus goes away; GDBus would end the process.
    g_dbus_connection_set_exit_on_close(connection.get(), FALSE);
    std::unique_ptr<MprisAdapter> adapter(
        new MprisAdapter(nowPlaying, commands, std::move(controls), std::move(connection)));
    // On failure the adapter is destroyed on return, and its destructor unregisters whichever
    // interface had already been registered.
    if (!adapter->registerObjects(why)) {
        logNoPlayerOnce(why);
        return nullptr;
    }
    return adapter;
}

MprisAdapter::MprisAdapter(NowPlayingCenter& nowPlaying, RemoteCommandCenter& commands, MprisControls controls,
                           BusConnection connection)
    : nowPlaying_(nowPlaying),
      commands_(commands),
      controls_(std::move(controls)),
      loop_(std::make_unique<GLibLoopSource>()),
      connection_(std::move(connection)) {
    // The metadata and status must be in place before registerObjects lets clients in, because
    // playerProperty hands both out as they are. The result is ignored, as there is nobody to
    // signal yet.
    refreshMetadata();
    status_ = statusName(nowPlaying_.playbackState());
    subscription_ = nowPlaying_.addObserver([this](const NowPlayingCenter::Publication& p) { published(p); });
}

// The order matters. Observing ends first, so that no publication reaches a half-destroyed
// adapter, and then the objects go, since their handlers hold a bare pointer to it.
MprisAdapter::~MprisAdapter() {
    subscription_.cancel();
    // An id of 0 means the interface was not registered, which happens when registerObjects fails
    // part way.
    if (rootRegistration_) g_dbus_connection_unregister_object(connection_.get(), rootRegistration_);
    if (playerRegistration_) g_dbus_connection_unregister_object(connection_.get(), playerRegistration_);
    // Waits until queued messages are written out, so that the last signals leave before the
    // connection is released.
    g_dbus_connection_flush_sync(connection_.get(), nullptr, nullptr);
    if (metadata_) g_variant_unref(metadata_);
}

// Both interfaces share one handler table and one object path, and the handlers tell them apart by
// the interface name they receive. On failure the reason is left in why.
bool MprisAdapter::registerObjects(std::string& why) {
    GDBusInterfaceVTable table{};
    table.method_call = &MprisAdapter::onMethodCall;
    table.get_property = &MprisAdapter::onGetProperty;
    table.set_property = &MprisAdapter::onSetProperty;
    GError* error = nullptr;
    rootRegistration_ = g_dbus_connection_register_object(
        connection_.get(), kObjectPath, g_dbus_node_info_lookup_interface(introspection(), kRootInterface), &table,
        this, nullptr, &error);
    // The second registration runs only after the first has succeeded, so error is still null when
    // it is passed again. The check of playerRegistration_ that follows serves both failures,
    // which relies on that id starting at 0.
    if (rootRegistration_) {
        playerRegistration_ = g_dbus_connection_register_object(
            connection_.get(), kObjectPath, g_dbus_node_info_lookup_interface(introspection(), kPlayerInterface),
            &table, this, nullptr, &error);
    }
    if (!playerRegistration_) {
        why = error ? error->message : "registration failed";
        g_clear_error(&error);
        return false;
    }
    // Owned before the constructor returns, so a client may call at once.
    return requestBusName(connection_.get(), kBusName, why);
}

void MprisAdapter::published(const NowPlayingCenter::Publication& publication) {
    // A publication that carries a state concerns the status alone. One without it may have
    // changed the information, which refreshMetadata finds out.
    if (publication.state) {
        const char* status = statusName(*publication.state);
        // Compares names rather than states, so a move between two states that both read "Stopped"
        // sends no signal.
        if (status_ != status) {
            status_ = status;
            emitChanged({{"PlaybackStatus", g_variant_new_string(status)}});
        }
        return;
    }
    if (refreshMetadata()) emitChanged({{"Metadata", metadata_}});
}

void MprisAdapter::setCapabilities(const MprisCapabilities& capabilities) {
    std::vector<Change> changes;
    // The pointer to member lets one lambda compare each flag with its cached value. If just
    // canGoNext turns from false to true, changes holds the single entry CanGoNext.
    const auto compare = [&](const char* property, bool MprisCapabilities::*field) {
        if (capabilities_.*field != capabilities.*field) {
            changes.emplace_back(property, g_variant_new_boolean(capabilities.*field));
        }
    };
    compare("CanPlay", &MprisCapabilities::canPlay);
    compare("CanPause", &MprisCapabilities::canPause);
    compare("CanSeek", &MprisCapabilities::canSeek);
    compare("CanGoNext", &MprisCapabilities::canGoNext);
    compare("CanGoPrevious", &MprisCapabilities::canGoPrevious);
    // Stored before the signal goes out, so a client that reads the property on hearing the signal
    // gets the new value.
    capabilities_ = capabilities;
    if (!changes.empty()) emitChanged(changes);
}

// This is how the player reports its actual volume. A client's write goes to controls_ and leaves
// volume_ as it was, so clients see a new volume once this function is called with it.
void MprisAdapter::setVolume(double volume) {
    if (volume == volume_) return;
    volume_ = volume;
    emitChanged({{"Volume", g_variant_new_double(volume_)}});
}

// Loop and shuffle changing together travel in one signal, and nothing is sent when neither
// differs.
void MprisAdapter::setPlayMode(const MprisPlayMode& mode) {
    std::vector<Change> changes;
    if (mode.loop != playMode_.loop) {
        changes.emplace_back("LoopStatus", g_variant_new_string(loopStatusName(mode.loop)));
    }
    if (mode.shuffle != playMode_.shuffle) changes.emplace_back("Shuffle", g_variant_new_boolean(mode.shuffle));
    playMode_ = mode;
    if (!changes.empty()) emitChanged(changes);
}

bool MprisAdapter::refreshMetadata() {
    // Reported many times a second with only the position moving: compare the
    // plain fields first, so that nothing is built or sent then.
    const Value& info = nowPlaying_.nowPlayingInfo();
    const std::string& title = info["title"].stringRef();
    const Value& artistValue = info["artist"];
    // A missing artist is kept apart from an empty one: without an artist the xesam:artist entry
    // is left out altogether.
    const std::optional<std::string> artist =
        artistValue.isString() ? std::optional<std::string>(artistValue.stringRef()) : std::nullopt;
    // A duration of 200 seconds becomes 200,000,000 microseconds.
    const std::int64_t length = info["playbackDuration"].toInt() * kMicroseconds;
    if (metadata_ && title == title_ && artist == artist_ && length == length_) return false;
    // A new title or artist counts as a new track and gets a new id. A length that changes alone
    // keeps the id, so a SetPosition call from a client that still holds this id is not dropped as
    // meant for another track.
    if (!metadata_ || title != title_ || artist != artist_) {
        ++trackNumber_;
        trackId_ = kTrackPathPrefix + std::to_string(trackNumber_);
    }
    title_ = title;
    artist_ = artist;
    length_ = length;

    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&builder, "{sv}", "mpris:trackid", g_variant_new_object_path(trackId_.c_str()));
    g_variant_builder_add(&builder, "{sv}", "mpris:length", g_variant_new_int64(length_));
    g_variant_builder_add(&builder, "{sv}", "xesam:title", g_variant_new_string(title_.c_str()));
    if (artist_) g_variant_builder_add(&builder, "{sv}", "xesam:artist", stringList({artist_->c_str()}));
    if (metadata_) g_variant_unref(metadata_);
    // The builder returns a floating reference. Sinking it makes metadata_ an owned one, which is
    // why it can be added to signals again and again without being used up.
    metadata_ = g_variant_ref_sink(g_variant_builder_end(&builder));
    return true;
}

void MprisAdapter::emitChanged(const std::vector<Change>& changes) {
    GVariantBuilder changed;
    g_variant_builder_init(&changed, G_VARIANT_TYPE("a{sv}"));
    // The builder takes over the floating values made by the callers, but adds a reference of its
    // own to metadata_, which is already owned. Both kinds can therefore be passed in changes.
    for (const auto& [property, value] : changes) g_variant_builder_add(&changed, "{sv}", property, value);
    // The null destination broadcasts the signal to every listener. The null given for "as" makes
    // an empty list of invalidated properties, since the new values travel in the signal itself.
    // The interface name is fixed, so only player properties may be announced this way.
    g_dbus_connection_emit_signal(connection_.get(), nullptr, kObjectPath, "org.freedesktop.DBus.Properties",
                                  "PropertiesChanged", g_variant_new("(sa{sv}as)", kPlayerInterface, &changed, nullptr),
                                  nullptr);
}

// Read afresh on each call, because refreshMetadata deliberately ignores updates that move nothing
// but the position. An elapsed time of 83 seconds gives 83,000,000.
std::int64_t MprisAdapter::positionMicroseconds() const {
    return nowPlaying_.nowPlayingInfo()["MPNowPlayingInfoPropertyElapsedPlaybackTime"].toInt() * kMicroseconds;
}

void MprisAdapter::sendCommand(RemoteCommand command, std::optional<double> seconds) {
    commands_.send({command, seconds});
}

// Returns an error name with its text to refuse the call, or nothing to accept it. OpenUri is the
// one method that can refuse; a SetPosition call that is ignored is still answered as a success.
std::optional<std::pair<const char*, std::string>> MprisAdapter::playerCall(const std::string& method,
                                                                            GVariant* parameters) {
    if (method == "PlayPause") sendCommand(RemoteCommand::TogglePlayPause);
    else if (method == "Play") sendCommand(RemoteCommand::Play);
    else if (method == "Pause") sendCommand(RemoteCommand::Pause);
    else if (method == "Next") sendCommand(RemoteCommand::NextTrack);
    else if (method == "Previous") sendCommand(RemoteCommand::PreviousTrack);
    else if (method == "Stop") controls_.stop();
    else if (method == "OpenUri") {
        const gchar* uri = nullptr;
        // The "&" in the format borrows the string from parameters instead of copying it, so it
        // must not be freed.
        g_variant_get(parameters, "(&s)", &uri);
        return openUri(uri);
    } else if (method == "SetPosition") {
        const gchar* track = nullptr;
        gint64 position = 0;
        g_variant_get(parameters, "(&ox)", &track, &position);
        // A call meant for an earlier track, or before its start, does nothing.
        if (trackId_ == track && position >= 0) {
            // The division is done in floating point and keeps fractions: 90,500,000 microseconds
            // become 90.5 seconds.
            sendCommand(RemoteCommand::ChangePlaybackPosition, static_cast<double>(position) / kMicroseconds);
        }
    } else if (method == "Seek") {
        gint64 offset = 0;
        g_variant_get(parameters, "(x)", &offset);
        // Seek is relative, so the target is built from the current position and held at the
        // start. At 5 seconds an offset of -8,000,000 gives -3,000,000, which becomes 0.
        const std::int64_t target = std::max<std::int64_t>(0, positionMicroseconds() + offset);
        sendCommand(RemoteCommand::ChangePlaybackPosition, static_cast<double>(target) / kMicroseconds);
    }
    return std::nullopt;
}

std::optional<std::pair<const char*, std::string>> MprisAdapter::openUri(const std::string& uri) {
    // The address comes from any client on the bus: only the schemes the
    // player announces go on, and a file only when it is a local one that
    // is there.
    const char* scheme = g_uri_peek_scheme(uri.c_str());
    // GLib returns the scheme in lower case, so "HTTP" is accepted as well. Text without a scheme
    // gives null, which turns into an empty string and ends in the unsupported branch.
    const std::string_view kind = scheme ? scheme : "";
    if (kind == "file") {
        const auto file = localFile(uri);
        if (!file) return std::pair(kInvalidArgs, "not a local file URI: " + uri);
        std::error_code error;
        // With an error code the check does not throw when the file system refuses the lookup. It
        // returns false then, and the client is told that there is no such file.
        if (!std::filesystem::is_regular_file(*file, error)) {
            return std::pair(kFileNotFound, "no such file: " + file->string());
        }
        controls_.openFile(*file);
    } else if (kind == "http" || kind == "https") {
        // Checks the form alone; nothing is looked up or fetched before the address goes to the
        // player.
        if (!hasHost(uri)) return std::pair(kInvalidArgs, "not a valid address: " + uri);
        controls_.openURL(uri);
    } else {
        return std::pair(kNotSupported, "unsupported URI scheme: " + uri);
    }
    return std::nullopt;
}

// False means the value is refused, which onSetProperty turns into an error for the client.
// Accepted values go to controls_, and the cached ones change when the player reports back through
// setPlayMode or setVolume.
bool MprisAdapter::setPlayerProperty(const std::string& name, GVariant* value) {
    // GDBus has checked the value's type against the introspection.
    if (name == "LoopStatus") {
        const auto loop = loopStatusNamed(g_variant_get_string(value, nullptr));
        if (!loop) return false;
        controls_.setLoopStatus(*loop);
        return true;
    }
    if (name == "Shuffle") {
        controls_.setShuffle(g_variant_get_boolean(value));
        return true;
    }
    // Rate is fixed at 1, the only rate between the minimum and the maximum,
    // so setting it changes nothing.
    if (name != "Volume") return true;
    const double volume = g_variant_get_double(value);
    // Must come before the clamp: comparisons with NaN are false, so std::clamp would hand it
    // through unchanged.
    if (std::isnan(volume)) return false;
    // Below silence means silence; above full is full.
    controls_.setVolume(std::clamp(volume, 0.0, 1.0));
    return true;
}

GVariant* MprisAdapter::playerProperty(const std::string& name) const {
    if (name == "PlaybackStatus") return g_variant_new_string(status_.c_str());
    // GDBus releases one reference to the value it is given. The extra reference pays for that and
    // keeps the adapter's own copy alive, whereas the freshly made values in the other branches
    // are floating and simply consumed.
    if (name == "Metadata") return g_variant_ref(metadata_);
    if (name == "Position") return g_variant_new_int64(positionMicroseconds());
    if (name == "Rate" || name == "MinimumRate" || name == "MaximumRate") return g_variant_new_double(1.0);
    if (name == "Volume") return g_variant_new_double(volume_);
    if (name == "LoopStatus") return g_variant_new_string(loopStatusName(playMode_.loop));
    if (name == "Shuffle") return g_variant_new_boolean(playMode_.shuffle);
    if (name == "CanPlay") return g_variant_new_boolean(capabilities_.canPlay);
    if (name == "CanPause") return g_variant_new_boolean(capabilities_.canPause);
    if (name == "CanSeek") return g_variant_new_boolean(capabilities_.canSeek);
    if (name == "CanGoNext") return g_variant_new_boolean(capabilities_.canGoNext);
    if (name == "CanGoPrevious") return g_variant_new_boolean(capabilities_.canGoPrevious);
    return g_variant_new_boolean(TRUE);  // CanControl
}

GVariant* MprisAdapter::rootProperty(const std::string& name) const {
    if (name == "Identity") return g_variant_new_string("Plimo");
    // Must list the same schemes that openUri accepts, as clients choose what to send by this
    // answer.
    if (name == "SupportedUriSchemes") return stringList({"file", "http", "https"});
    if (name == "SupportedMimeTypes") return stringList(controls_.mimeTypes);
    if (name == "CanRaise") return g_variant_new_boolean(TRUE);
    return g_variant_new_boolean(FALSE);  // CanQuit, HasTrackList
}

// Each invocation has to be answered exactly once, or the client would wait until its call times
// out. The two branches at the end see to that for both interfaces.
void MprisAdapter::onMethodCall(GDBusConnection*, const char*, const char*, const char* interfaceName,
                                const char* methodName, GVariant* parameters, GDBusMethodInvocation* invocation,
                                void* self) {
    auto* adapter = static_cast<MprisAdapter*>(self);
    std::optional<std::pair<const char*, std::string>> refused;
    if (std::string_view(interfaceName) == kPlayerInterface) refused = adapter->playerCall(methodName, parameters);
    else if (std::string_view(methodName) == "Raise") adapter->controls_.raise();
    // Quit: the player is not ended from the bus (CanQuit is false).
    if (refused) {
        g_dbus_method_invocation_return_dbus_error(invocation, refused->first, refused->second.c_str());
    } else {
        // The null value sends an empty reply, which fits every method here because none declares
        // an out argument.
        g_dbus_method_invocation_return_value(invocation, nullptr);
    }
}

// The error argument stays unused, since both property functions return a value for whatever name
// they are given.
GVariant* MprisAdapter::onGetProperty(GDBusConnection*, const char*, const char*, const char* interfaceName,
                                      const char* propertyName, GError**, void* self) {
    if (std::string_view(interfaceName) == kPlayerInterface) {
        return static_cast<MprisAdapter*>(self)->playerProperty(propertyName);
    }
    return static_cast<MprisAdapter*>(self)->rootProperty(propertyName);
}

int MprisAdapter::onSetProperty(GDBusConnection*, const char*, const char*, const char* interfaceName,
                                const char* propertyName, GVariant* value, GError** error, void* self) {
    // Only the player interface has writable properties; GDBus refuses the rest.
    if (std::string_view(interfaceName) != kPlayerInterface ||
        static_cast<MprisAdapter*>(self)->setPlayerProperty(propertyName, value)) {
        return TRUE;
    }
    // Reached for a loop name that is not known or a volume that is NaN. GDBus sends this text to
    // the client as the reply to its write.
    g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS, "%s out of range", propertyName);
    return FALSE;
}

}  // namespace plat
