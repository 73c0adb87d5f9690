/*
 * Keeps a switch and a handler list per command, and runs the handlers directly when an event is
 * sent. Entries start disabled, so a command needs both `setEnabled` and `addTarget` before `send`
 * reaches a handler.
 */
#include "platform/nowplaying/RemoteCommandCenter.h"

namespace plat {

RemoteCommandCenter& RemoteCommandCenter::shared() {
    static RemoteCommandCenter center;
    return center;
}

void RemoteCommandCenter::setEnabled(RemoteCommand command, bool enabled) {
    commands_.at(indexOf(command)).enabled = enabled;
}

bool RemoteCommandCenter::isEnabled(RemoteCommand command) const { return commands_.at(indexOf(command)).enabled; }

void RemoteCommandCenter::addTarget(RemoteCommand command, Handler handler) {
    commands_.at(indexOf(command)).handlers.push_back(std::move(handler));
}

std::size_t RemoteCommandCenter::targetCount(RemoteCommand command) const {
    return commands_.at(indexOf(command)).handlers.size();
}

RemoteCommandStatus RemoteCommandCenter::send(const RemoteCommandEvent& event) {
    const Entry& entry = commands_.at(indexOf(event.command));
    // Tested first, so a disabled command without handlers answers `Failed`, not `NoHandler`.
    if (!entry.enabled) return RemoteCommandStatus::Failed;
    if (entry.handlers.empty()) return RemoteCommandStatus::NoHandler;
    // A copy: a handler may add targets while it runs.
    const auto handlers = entry.handlers;
    RemoteCommandStatus status = RemoteCommandStatus::Success;
    for (const auto& handler : handlers) {
        const RemoteCommandStatus answer = handler(event);
        // The first other answer sticks while later handlers still run: Success, Failed, NoHandler
        // gives Failed.
        if (status == RemoteCommandStatus::Success) status = answer;
    }
    return status;
}

}  // namespace plat
