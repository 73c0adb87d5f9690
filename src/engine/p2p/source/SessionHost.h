#pragma once

#include <cstdint>

namespace plimo_p2p::detail {

class DownloadSource;
struct RequestWindow;

/// What a peer session and the source lists ask of the file download that
/// owns them. The file implements it; every call comes from the file's own
/// work on the manager's worker.
class SessionHost {
public:
    virtual ~SessionHost() = default;

    /// Sends a call-me through the relay; 0 when sent, else an error code.
    virtual std::int32_t SendCallMe(DownloadSource& session) = 0;
    /// Sends a direct connect request; 0 when sent, else an error code.
    virtual std::int32_t SendConnect(DownloadSource& session) = 0;
    /// Refills `window` and sends its data request.
    virtual void RequestBlocks(DownloadSource& session, RequestWindow& window, bool idleRetry) = 0;
    /// Sends the session's window that waits to go out.
    virtual void ResumeRequests(DownloadSource& session, bool flag) = 0;
    /// Releases the blocks the session was asked for; `noCancel` keeps their
    /// requests counted.
    virtual void RemoveSessionRequests(DownloadSource& session, bool noCancel) = 0;
    /// Stops the session's pusher and takes back what it had not delivered.
    virtual void StopPushes(DownloadSource& session) = 0;
    /// Hands the session's peer back to its search record's free list.
    virtual void ReturnPeer(const DownloadSource& session, bool front) = 0;
    /// Counts a session given up while connecting.
    virtual void AddConnectTimeout() = 0;
    /// Adds finished waits for a connect reply to the relay or direct figures.
    virtual void AddConnectWait(std::int32_t count, std::int32_t waitMs, bool relay) = 0;
};

}  // namespace plimo_p2p::detail
