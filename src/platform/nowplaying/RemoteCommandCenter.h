#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <vector>

namespace plat {

/// The commands that the system's media keys and now-playing controls give.
enum class RemoteCommand : int {
    TogglePlayPause,
    Play,
    Pause,
    NextTrack,
    PreviousTrack,
    ChangePlaybackPosition,
    Like,
};
inline constexpr std::size_t kRemoteCommandCount = 7;

enum class RemoteCommandStatus : int { Success = 0, NoHandler = 1, Failed = 2 };

struct RemoteCommandEvent {
    RemoteCommand command;
    /// Seconds; set for change-playback-position only.
    std::optional<double> positionTime;
};

/// Where a player enables the system's remote commands and attaches their
/// handlers. The bus adapter gives the commands it receives to `send`.
///
/// Thread contract: main thread only.
class RemoteCommandCenter {
public:
    using Handler = std::function<RemoteCommandStatus(const RemoteCommandEvent&)>;

    static RemoteCommandCenter& shared();

    RemoteCommandCenter() = default;
    RemoteCommandCenter(const RemoteCommandCenter&) = delete;
    RemoteCommandCenter& operator=(const RemoteCommandCenter&) = delete;

    void setEnabled(RemoteCommand command, bool enabled);
    bool isEnabled(RemoteCommand command) const;
    /// Handlers are never removed; one added twice runs twice.
    void addTarget(RemoteCommand command, Handler handler);
    std::size_t targetCount(RemoteCommand command) const;

    /// Runs every handler of an enabled command in the order added:
    /// `Success` when all of them answered it, else the first other answer;
    /// `Failed` for a disabled command, `NoHandler` when it has none.
    RemoteCommandStatus send(const RemoteCommandEvent& event);

private:
    struct Entry {
        bool enabled = false;
        std::vector<Handler> handlers;
    };
    static std::size_t indexOf(RemoteCommand command) { return static_cast<std::size_t>(command); }

    std::array<Entry, kRemoteCommandCount> commands_;
};

}  // namespace plat
