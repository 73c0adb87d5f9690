/*
 * Watches one PulseAudio sink and reports which kind of port it plays through. Opening connects to
 * the server, looks up the default sink's index and subscribes to sink events. From then on
 * PulseAudio's own loop thread receives each event, asks for the sink's details, maps the active
 * port to a code and passes it to the base class. The opening thread holds the loop's lock while
 * it uses the context, because the loop thread shares it.
 */
#include "platform/audio/PulseOutputRoute.h"

#include "platform/system/SystemLog.h"

#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/subscribe.h>
#include <pulse/thread-mainloop.h>

#include <algorithm>
#include <cctype>
#include <string>

namespace plat {
namespace {

// The word must be given in lower case, since only the name is folded: "Analog-Headphones"
// contains "headphone". A null name is treated as empty.
bool nameSays(const char* name, const std::string& word) {
    std::string lower = name ? name : "";
    // The unsigned char matters: tolower is undefined for negative values, which bytes beyond
    // ASCII can be as plain char.
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower.find(word) != std::string::npos;
}

class PulseOutputRoute final : public OutputRouteMonitor {
public:
    PulseOutputRoute() = default;
    ~PulseOutputRoute() override;
    PulseOutputRoute(const PulseOutputRoute&) = delete;
    PulseOutputRoute& operator=(const PulseOutputRoute&) = delete;

    /// Connects, finds the default sink and subscribes to its changes.
    bool open();

private:
    /// Runs the operation to its end with the loop locked; false when it failed.
    bool await(pa_operation* operation);
    void sinkChanged(const pa_sink_info* info);

    pa_threaded_mainloop* loop_ = pa_threaded_mainloop_new();
    pa_context* context_ = nullptr;
    // Written while opening, read by the loop's thread afterwards.
    std::uint32_t sink_ = PA_INVALID_INDEX;
};

// Stopping the loop joins its thread, so no callback can reach this object afterwards. The lock
// must not be held here, or the thread could not finish. The context goes before the loop whose
// interface it uses.
PulseOutputRoute::~PulseOutputRoute() {
    if (!loop_) return;
    pa_threaded_mainloop_stop(loop_);
    if (context_) {
        pa_context_disconnect(context_);
        pa_context_unref(context_);
    }
    pa_threaded_mainloop_free(loop_);
}

bool PulseOutputRoute::await(pa_operation* operation) {
    // PulseAudio returns null when it could not issue the request.
    if (!operation) return false;
    while (pa_operation_get_state(operation) == PA_OPERATION_RUNNING) pa_threaded_mainloop_wait(loop_);
    // An operation can also end cancelled, for instance when the connection is lost, and that
    // counts as failure.
    const bool done = pa_operation_get_state(operation) == PA_OPERATION_DONE;
    pa_operation_unref(operation);
    return done;
}

// Everything before the loop starts runs without the lock, as no other thread exists yet. After a
// failure the object keeps what it has made, and the destructor releases it.
bool PulseOutputRoute::open() {
    if (!loop_) return false;
    context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), "plimo output route");
    if (!context_) return false;
    // Set before connecting, so that each change of state wakes the wait below.
    pa_context_set_state_callback(
        context_,
        [](pa_context*, void* loop) { pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(loop), 0); },
        loop_);
    // No server is started for us: where none runs there is no source.
    if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) return false;
    if (pa_threaded_mainloop_start(loop_) < 0) return false;

    pa_threaded_mainloop_lock(loop_);
    pa_context_state_t state;
    // Ends when the context is ready or has failed or closed. Waiting gives up the lock, without
    // which the loop thread could not move the connection forward.
    while ((state = pa_context_get_state(context_)) != PA_CONTEXT_READY && PA_CONTEXT_IS_GOOD(state)) {
        pa_threaded_mainloop_wait(loop_);
    }
    bool ready = state == PA_CONTEXT_READY;
    ready = ready && await(pa_context_get_sink_info_by_name(
                         context_, "@DEFAULT_SINK@",
                         [](pa_context*, const pa_sink_info* info, int, void* self) {
                             // Called once with the sink and again with null to mark the end, so
                             // the index is stored only when there is a sink.
                             auto& route = *static_cast<PulseOutputRoute*>(self);
                             if (info) route.sink_ = info->index;
                             pa_threaded_mainloop_signal(route.loop_, 0);
                         },
                         this));
    // The request can complete without finding a sink, which leaves the index invalid.
    ready = ready && sink_ != PA_INVALID_INDEX;
    if (ready) {
        // Installed before subscribing, so no event arrives without a receiver.
        pa_context_set_subscribe_callback(
            context_,
            [](pa_context* context, pa_subscription_event_type_t type, std::uint32_t index, void* self) {
                auto& route = *static_cast<PulseOutputRoute*>(self);
                // One value packs both the kind of object and what happened to it, so each part is
                // masked out. Events for other sinks, and for sinks added or removed, are dropped.
                if ((type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK) != PA_SUBSCRIPTION_EVENT_SINK ||
                    (type & PA_SUBSCRIPTION_EVENT_TYPE_MASK) != PA_SUBSCRIPTION_EVENT_CHANGE || index != route.sink_) {
                    return;
                }
                // The event carries just an index, so the details need a second request. This runs
                // on the loop thread, which must not wait for the answer; another callback takes
                // it.
                if (auto* operation = pa_context_get_sink_info_by_index(
                        context, index,
                        [](pa_context*, const pa_sink_info* info, int, void* self) {
                            if (info) static_cast<PulseOutputRoute*>(self)->sinkChanged(info);
                        },
                        self)) {
                    // Gives up our reference only; the request carries on.
                    pa_operation_unref(operation);
                }
            },
            this);
        ready = await(pa_context_subscribe(context_, PA_SUBSCRIPTION_MASK_SINK, nullptr, nullptr));
    }
    if (!ready) systemLog(std::string("output route: no sound server: ") + pa_strerror(pa_context_errno(context_)));
    pa_threaded_mainloop_unlock(loop_);
    return ready;
}

// Code 0 stands for no active port and is not reported.
void PulseOutputRoute::sinkChanged(const pa_sink_info* info) {
    // A change of volume is a change of the sink as well; the observer drops a source it already has.
    if (const auto code = dataSourceForPort(info->active_port)) report(code);
}

}  // namespace

// The port's declared type decides first, and the name is searched when the type is none of these
// three. A port of unknown type named "analog-output-headphones" gives headphones, while one named
// "hdmi-output-0" gives the code for other.
std::uint32_t dataSourceForPort(const pa_sink_port_info* port) {
    if (!port) return 0;
    switch (port->type) {
        case PA_DEVICE_PORT_TYPE_HEADPHONES: return kOutputDataSourceHeadphones;
        case PA_DEVICE_PORT_TYPE_SPEAKER: return kOutputDataSourceInternalSpeaker;
        case PA_DEVICE_PORT_TYPE_LINE: return kOutputDataSourceLineOut;
        default: break;
    }
    // Tested before "speaker", so a name with both words counts as headphones.
    if (nameSays(port->name, "headphone")) return kOutputDataSourceHeadphones;
    if (nameSays(port->name, "speaker")) return kOutputDataSourceInternalSpeaker;
    return kOutputDataSourceOther;
}

std::unique_ptr<OutputRouteMonitor> openPulseOutputRoute() {
    auto route = std::make_unique<PulseOutputRoute>();
    // Returning here destroys the half-opened route, which closes its connection and loop.
    if (!route->open()) return nullptr;
    return route;
}

}  // namespace plat
