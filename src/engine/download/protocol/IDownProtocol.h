#pragma once

#include "engine/download/core/DownFileInfo.h"
#include "engine/download/core/DownOption.h"
#include "engine/download/protocol/DataBuffer.h"
#include "engine/download/protocol/DownProtocolCallback.h"
#include "engine/net/url/UrlObserver.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace engine {

/// How a download task drives the protocol that fetches its file. Every
/// operation has an empty default, so a protocol implements only what it
/// uses; each protocol also derives from std::enable_shared_from_this to
/// hand out weak references of itself.
///
/// Thread contract: the operations are called on the engine's executor
/// under the engine lock. A protocol reports only through events posted to
/// the executor (`PostProtocolEvent`), never by calling the task, because
/// its own callbacks arrive on the network's or the peer-to-peer manager's
/// threads.
///
/// Calling order of the task: `SetUrlObserver`; the option setters;
/// `SetFileOptions`; `SetCallback`; `SetStartHttpSpeed`, `SetRequestTimeout`,
/// `SetText`, `SetQuota`, `SetExtraOption`; `GetKind`; `ResetDoneRanges` and
/// one `AddDoneRange` per range already cached; `Start`. Then read ranges
/// follow the player, `TakeData` follows each data-ready event and `Stop`
/// ends the work.
class IDownProtocol {
public:
    virtual ~IDownProtocol() = default;

    virtual void SetCallback(std::weak_ptr<DownProtocolCallback> /*callback*/) {}
    virtual void SetUrlObserver(std::weak_ptr<UrlObserver> /*observer*/) {}
    /// Fills `statistics` (may be null) with the protocol's record.
    virtual void Stop(DownProtocolStatistics* /*statistics*/) {}
    /// `fileSize` 0: unknown. False makes the task treat it as a failure.
    virtual bool Start(std::int64_t /*fileSize*/, std::int64_t /*offset*/, bool /*appHeaders*/) { return false; }
    /// Swaps the received blocks into `blocks` and returns their byte total;
    /// with nothing received, 0 and `blocks` untouched.
    virtual std::int64_t TakeData(DataBufferList& /*blocks*/) { return 0; }
    /// Bytes per second; negative: no limit.
    virtual void SetHttpSpeed(std::int32_t /*bytesPerSecond*/) {}
    virtual void SetStartHttpSpeed(std::int32_t /*bytesPerSecond*/) {}
    virtual void SetRequestTimeout(std::int32_t /*timeout*/) {}
    /// 1 HTTP, 2 peer-to-peer.
    virtual std::int32_t GetKind() { return 0; }
    virtual void SetProviderFlag(bool /*on*/) {}
    virtual void SetFocus(bool /*on*/) {}
    virtual void SetSearchFlag(bool /*on*/) {}
    virtual void SetRetryMode(bool /*on*/) {}
    virtual void SetLevel(std::int32_t /*level*/) {}
    virtual void SetPureP2p(bool /*on*/) {}
    virtual void SetFileOptions(const DownAuthInfo& /*auth*/) {}
    virtual void SetVip(bool /*on*/) {}
    virtual void SetUrls(const std::vector<std::string>& /*urls*/, const std::string& /*urlText*/,
                         std::int64_t /*fileSize*/) {}
    virtual void Reserved() {}
    virtual void SetRate(std::int32_t /*rate*/) {}
    virtual void SetQuota(const P2PDownloadOption& /*quota*/) {}
    virtual void SetText(const std::string& /*text*/) {}
    virtual void SetExtraOption(std::int32_t /*option*/) {}
    virtual void SetReadRange(std::int64_t /*offset*/, std::int64_t /*length*/) {}
    virtual void AddReadRange(std::int64_t /*offset*/, std::int64_t /*length*/) {}
    virtual void RemoveReadRange(std::int64_t /*offset*/, std::int64_t /*length*/) {}
    virtual void ResetDoneRanges() {}
    virtual void AddDoneRange(std::int64_t /*offset*/, std::int64_t /*length*/) {}
    /// The scheduling step, run when the task hands a wake event back.
    virtual void OnWake() {}
};

}  // namespace engine
