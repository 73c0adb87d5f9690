#include "platform/nowplaying/MprisAdapter.h"

#include "platform/glib/GLibLoopSource.h"
#include "platform/glib/PrivateBus.h"
#include "platform/system/SystemLog.h"

#include <gio/gio.h>

#include <atomic>
#include <cmath>

namespace plat {
namespace {

constexpr const char* kRootInterface = "org.mpris.MediaPlayer2";
constexpr const char* kPlayerInterface = "org.mpris.MediaPlayer2.Player";
constexpr const char* kTrackPathPrefix = "/org/plimo/track/";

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
    <property name="Rate" type="d" access="read"/>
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

constexpr std::int64_t kMicroseconds = 1'000'000;

void logNoPlayerOnce(const std::string& why) {
    static std::atomic_flag logged;
    if (!logged.test_and_set()) systemLog("Media keys: no MPRIS player on the session bus: " + why);
}

const char* statusName(PlaybackState state) {
    switch (state) {
        case PlaybackState::Playing: return "Playing";
        case PlaybackState::Paused: return "Paused";
        default: return "Stopped";
    }
}

GDBusNodeInfo* introspection() {
    static GDBusNodeInfo* const info = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
    return info;
}

GVariant* stringList(std::initializer_list<const char*> items) {
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE("as"));
    for (const char* item : items) g_variant_builder_add(&builder, "s", item);
    return g_variant_builder_end(&builder);
}

}  // namespace

std::unique_ptr<MprisAdapter> MprisAdapter::open(NowPlayingCenter& nowPlaying, RemoteCommandCenter& commands) {
    std::string why;
    auto connection = openPrivateBus(G_BUS_TYPE_SESSION, why);
    if (!connection) {
        logNoPlayerOnce(why);
        return nullptr;
    }
    // The player lives on when the bus goes away; GDBus would end the process.
    g_dbus_connection_set_exit_on_close(connection.get(), FALSE);
    std::unique_ptr<MprisAdapter> adapter(new MprisAdapter(nowPlaying, commands, std::move(connection)));
    if (!adapter->registerObjects(why)) {
        logNoPlayerOnce(why);
        return nullptr;
    }
    return adapter;
}

MprisAdapter::MprisAdapter(NowPlayingCenter& nowPlaying, RemoteCommandCenter& commands, BusConnection connection)
    : nowPlaying_(nowPlaying),
      commands_(commands),
      loop_(std::make_unique<GLibLoopSource>()),
      connection_(std::move(connection)) {
    refreshMetadata();
    status_ = statusName(nowPlaying_.playbackState());
    subscription_ = nowPlaying_.addObserver([this](const NowPlayingCenter::Publication& p) { published(p); });
}

MprisAdapter::~MprisAdapter() {
    subscription_.cancel();
    if (rootRegistration_) g_dbus_connection_unregister_object(connection_.get(), rootRegistration_);
    if (playerRegistration_) g_dbus_connection_unregister_object(connection_.get(), playerRegistration_);
    g_dbus_connection_flush_sync(connection_.get(), nullptr, nullptr);
    if (metadata_) g_variant_unref(metadata_);
}

bool MprisAdapter::registerObjects(std::string& why) {
    GDBusInterfaceVTable table{};
    table.method_call = &MprisAdapter::onMethodCall;
    table.get_property = &MprisAdapter::onGetProperty;
    GError* error = nullptr;
    rootRegistration_ = g_dbus_connection_register_object(
        connection_.get(), kObjectPath, g_dbus_node_info_lookup_interface(introspection(), kRootInterface), &table, this,
        nullptr, &error);
    if (rootRegistration_) {
        playerRegistration_ = g_dbus_connection_register_object(
            connection_.get(), kObjectPath, g_dbus_node_info_lookup_interface(introspection(), kPlayerInterface), &table,
            this, nullptr, &error);
    }
    GVariant* reply = nullptr;
    if (playerRegistration_) {
        // Owned before the constructor returns, so a client may call at once.
        constexpr guint32 kDoNotQueue = 4;
        reply = g_dbus_connection_call_sync(connection_.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                            "org.freedesktop.DBus", "RequestName",
                                            g_variant_new("(su)", kBusName, kDoNotQueue), G_VARIANT_TYPE("(u)"),
                                            G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
    }
    if (!reply) {
        why = error ? error->message : "registration failed";
        g_clear_error(&error);
        return false;
    }
    guint32 answer = 0;
    g_variant_get(reply, "(u)", &answer);
    g_variant_unref(reply);
    constexpr guint32 kPrimaryOwner = 1;
    constexpr guint32 kAlreadyOwner = 4;
    if (answer != kPrimaryOwner && answer != kAlreadyOwner) {
        why = std::string("the name ") + kBusName + " is taken";
        return false;
    }
    return true;
}

void MprisAdapter::published(const NowPlayingCenter::Publication& publication) {
    if (publication.state) {
        const char* status = statusName(*publication.state);
        if (status_ != status) {
            status_ = status;
            emitChanged("PlaybackStatus", g_variant_new_string(status));
        }
        return;
    }
    if (refreshMetadata()) emitChanged("Metadata", metadata_);
}

bool MprisAdapter::refreshMetadata() {
    // Reported many times a second with only the position moving: compare the
    // plain fields first, so that nothing is built or sent then.
    const Value& info = nowPlaying_.nowPlayingInfo();
    const std::string& title = info["title"].stringRef();
    const Value& artistValue = info["artist"];
    const std::optional<std::string> artist =
        artistValue.isString() ? std::optional<std::string>(artistValue.stringRef()) : std::nullopt;
    const std::int64_t length = info["playbackDuration"].toInt() * kMicroseconds;
    if (metadata_ && title == title_ && artist == artist_ && length == length_) return false;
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
    metadata_ = g_variant_ref_sink(g_variant_builder_end(&builder));
    return true;
}

void MprisAdapter::emitChanged(const char* property, GVariant* value) {
    GVariantBuilder changed;
    g_variant_builder_init(&changed, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&changed, "{sv}", property, value);
    g_dbus_connection_emit_signal(connection_.get(), nullptr, kObjectPath, "org.freedesktop.DBus.Properties",
                                  "PropertiesChanged",
                                  g_variant_new("(sa{sv}as)", kPlayerInterface, &changed, nullptr), nullptr);
}

std::int64_t MprisAdapter::positionMicroseconds() const {
    return nowPlaying_.nowPlayingInfo()["MPNowPlayingInfoPropertyElapsedPlaybackTime"].toInt() * kMicroseconds;
}

void MprisAdapter::sendCommand(RemoteCommand command, std::optional<double> seconds) {
    commands_.send({command, seconds});
}

void MprisAdapter::playerCall(const std::string& method, GVariant* parameters) {
    if (method == "PlayPause") sendCommand(RemoteCommand::TogglePlayPause);
    else if (method == "Play") sendCommand(RemoteCommand::Play);
    else if (method == "Pause") sendCommand(RemoteCommand::Pause);
    else if (method == "Next") sendCommand(RemoteCommand::NextTrack);
    else if (method == "Previous") sendCommand(RemoteCommand::PreviousTrack);
    else if (method == "SetPosition") {
        const gchar* track = nullptr;
        gint64 position = 0;
        g_variant_get(parameters, "(&ox)", &track, &position);
        // A call meant for an earlier track, or before its start, does nothing.
        if (trackId_ == track && position >= 0) {
            sendCommand(RemoteCommand::ChangePlaybackPosition, static_cast<double>(position) / kMicroseconds);
        }
    } else if (method == "Seek") {
        gint64 offset = 0;
        g_variant_get(parameters, "(x)", &offset);
        const std::int64_t target = std::max<std::int64_t>(0, positionMicroseconds() + offset);
        sendCommand(RemoteCommand::ChangePlaybackPosition, static_cast<double>(target) / kMicroseconds);
    }
    // Stop and OpenUri have no command of their own: they answer and do nothing.
}

GVariant* MprisAdapter::playerProperty(const std::string& name) const {
    if (name == "PlaybackStatus") return g_variant_new_string(status_.c_str());
    if (name == "Metadata") return g_variant_ref(metadata_);
    if (name == "Position") return g_variant_new_int64(positionMicroseconds());
    if (name == "Rate") return g_variant_new_double(1.0);
    return g_variant_new_boolean(TRUE);  // every Can… property
}

GVariant* MprisAdapter::rootProperty(const std::string& name) {
    if (name == "Identity") return g_variant_new_string("Plimo");
    if (name == "SupportedUriSchemes" || name == "SupportedMimeTypes") return stringList({});
    return g_variant_new_boolean(FALSE);  // CanQuit, CanRaise, HasTrackList
}

void MprisAdapter::onMethodCall(GDBusConnection*, const char*, const char*, const char* interfaceName,
                                const char* methodName, GVariant* parameters, GDBusMethodInvocation* invocation,
                                void* self) {
    if (std::string_view(interfaceName) == kPlayerInterface) {
        static_cast<MprisAdapter*>(self)->playerCall(methodName, parameters);
    }
    g_dbus_method_invocation_return_value(invocation, nullptr);
}

GVariant* MprisAdapter::onGetProperty(GDBusConnection*, const char*, const char*, const char* interfaceName,
                                      const char* propertyName, GError**, void* self) {
    if (std::string_view(interfaceName) == kPlayerInterface) {
        return static_cast<MprisAdapter*>(self)->playerProperty(propertyName);
    }
    return rootProperty(propertyName);
}

}  // namespace plat
