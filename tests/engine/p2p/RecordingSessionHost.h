#pragma once

#include "engine/net/common/TickCount.h"
#include "engine/p2p/source/DownloadSource.h"
#include "engine/p2p/source/SessionHost.h"

#include <cstdint>
#include <string>
#include <vector>

namespace test::p2p {

/// A relayed peer with this id is a wide one: its upper half is not 0.
inline constexpr std::uint64_t kWidePeerId = 0x100000007ULL;

/// A peer at 10.0.0.9:4000; the second family unless told otherwise.
inline plimo_p2p::detail::TPeerInfo SessionPeer(std::uint64_t id, std::uint8_t nat = 0, std::uint8_t family = 2) {
    plimo_p2p::detail::TPeerInfo peer;
    peer.peerId = id;
    peer.addr = communicate::TInAddr::FromIPv4String("10.0.0.9");
    peer.port = 4000;
    peer.natType = nat;
    peer.family = family;
    return peer;
}

/// Records what sessions and source lists ask of their file, in order, as
/// "<routine> <peer id> <arguments>" with the tick of the call where it
/// matters. Sends answer with the error codes set beforehand.
class RecordingSessionHost : public plimo_p2p::detail::SessionHost {
public:
    using DownloadSource = plimo_p2p::detail::DownloadSource;
    using RequestWindow = plimo_p2p::detail::RequestWindow;

    std::int32_t SendCallMe(DownloadSource& session) override {
        sendTicks.push_back(common::GetTickCount());
        Add("callme", session, "");
        return callMeError;
    }
    std::int32_t SendConnect(DownloadSource& session) override {
        sendTicks.push_back(common::GetTickCount());
        Add("connect", session, "");
        return connectError;
    }
    void RequestBlocks(DownloadSource& session, RequestWindow& window, bool idleRetry) override {
        sendTicks.push_back(common::GetTickCount());
        Add("request", session, std::string(&window == &session.WindowA() ? "A" : "B") + (idleRetry ? " idle" : ""));
    }
    void ResumeRequests(DownloadSource& session, bool flag) override { Add("resume", session, Flag(flag)); }
    void RemoveSessionRequests(DownloadSource& session, bool noCancel) override {
        Add("release", session, Flag(noCancel));
    }
    void StopPushes(DownloadSource& session) override { Add("stop", session, ""); }
    void ReturnPeer(const DownloadSource& session, bool front) override {
        Add("return", session, front ? "front" : "back");
    }
    void AddConnectTimeout() override { calls.push_back("timeout"); }
    void AddConnectWait(std::int32_t count, std::int32_t waitMs, bool relay) override {
        calls.push_back("wait " + std::to_string(count) + " " + std::to_string(waitMs) +
                        (relay ? " relay" : " direct"));
    }

    std::vector<std::string> calls;
    std::vector<std::uint32_t> sendTicks;
    std::int32_t callMeError = 0;
    std::int32_t connectError = 0;

private:
    static std::string Flag(bool on) { return on ? "1" : "0"; }
    void Add(const char* routine, const DownloadSource& session, const std::string& arguments) {
        std::string call = std::string(routine) + " " + std::to_string(session.GetPeer().peerId);
        if (!arguments.empty()) call += " " + arguments;
        calls.push_back(call);
    }
};

}  // namespace test::p2p
