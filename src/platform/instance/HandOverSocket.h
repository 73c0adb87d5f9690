#pragma once

#include "platform/files/FileDescriptor.h"

#include <glib.h>

#include <filesystem>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <vector>

namespace plat {

class GLibLoopSource;

/// The running program's end of the instance socket, a Unix-domain socket
/// beside the instance lock through which later starts hand over what they
/// were asked to open (`handOverThroughSocket`), whether or not a session
/// bus exists. Only peers of this user are heard; a message that is not one
/// (HandOverMessage.h), or that does not come in time, is refused and
/// logged, and the peer gets one status byte either way. Peers are served
/// on GLib's default main context, which the main run loop polls.
///
/// Thread contract: made, used and destroyed on the main thread.
class HandOverSocket {
public:
    /// URIs handed over; none when the peer only asked the program to come
    /// forward.
    using OpenHandler = std::function<void(const std::vector<std::string>& uris)>;

    /// Serving at `file`, which replaces what was there; nothing when the
    /// socket cannot be made, the reason in `why`.
    static std::unique_ptr<HandOverSocket> listen(const std::filesystem::path& file, OpenHandler handler,
                                                  std::string& why);

    /// Stops serving and removes the file.
    ~HandOverSocket();
    HandOverSocket(const HandOverSocket&) = delete;
    HandOverSocket& operator=(const HandOverSocket&) = delete;

private:
    struct SourceDestroy {
        void operator()(GSource* source) const;
    };
    using Source = std::unique_ptr<GSource, SourceDestroy>;
    struct Peer {
        HandOverSocket* owner;
        FileDescriptor socket;
        std::string received;
        Source readable;
        Source deadline;
    };

    HandOverSocket(std::filesystem::path file, OpenHandler handler, FileDescriptor listener);

    static gboolean onConnection(gint, GIOCondition, gpointer self);
    static gboolean onPeerReadable(gint, GIOCondition, gpointer peer);
    static gboolean onPeerDeadline(gpointer peer);
    void acceptPeers();
    void readFrom(Peer& peer);
    void refuse(Peer& peer, const std::string& why);
    void drop(Peer& peer);

    const std::filesystem::path file_;
    const OpenHandler handler_;
    std::unique_ptr<GLibLoopSource> loop_;
    FileDescriptor listener_;
    Source listening_;
    std::list<Peer> peers_;
};

}  // namespace plat
