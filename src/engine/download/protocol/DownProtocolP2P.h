#pragma once

#include "engine/download/TaskJob.h"
#include "engine/download/protocol/IDownProtocol.h"
#include "engine/download/protocol/ReceivedBlocks.h"
#include "engine/p2p/manager/CFtpManager.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace engine {

/// Fetches one file through the peer-to-peer manager, which draws on peers
/// and on its own HTTP sources: registers the file by hash, forwards the
/// task's options and read ranges to it, and turns the manager's callbacks
/// into task events.
///
/// Thread contract: the `IDownProtocol` operations come from the executor
/// under the engine lock; the `IDownloadFileCallback` operations from the
/// manager's thread "Download". Those callbacks reach the task only as jobs
/// on the executor, and the manager holds this object weakly, so a callback
/// after it died does nothing. `stateMutex_`, `sizeMutex_` and the block
/// list's mutex are never held together, and none is held while the manager
/// is called.
class DownProtocolP2P final : public IDownProtocol,
                              public plimo_p2p::IDownloadFileCallback,
                              public std::enable_shared_from_this<DownProtocolP2P> {
public:
    /// `hash` is the file's 16-byte hash as 32 hexadecimal digits; `quality`
    /// and `bitRate` pass through to the manager. The manager and the
    /// executor must outlive this object.
    DownProtocolP2P(const std::vector<std::string>& urls, const std::string& addressHints, const std::string& hash,
                    std::int32_t source, std::int32_t kind, std::int32_t quality, std::int64_t bitRate,
                    std::string extension, plimo_p2p::CFtpManager& manager, TaskPool& executor);

    void SetCallback(std::weak_ptr<DownProtocolCallback> callback) override;
    void SetUrlObserver(std::weak_ptr<UrlObserver> observer) override;
    void Stop(DownProtocolStatistics* statistics) override;
    bool Start(std::int64_t fileSize, std::int64_t offset, bool appHeaders) override;
    std::int64_t TakeData(DataBufferList& blocks) override;
    void SetHttpSpeed(std::int32_t bytesPerSecond) override;
    void SetStartHttpSpeed(std::int32_t bytesPerSecond) override { startHttpSpeed_ = bytesPerSecond; }
    std::int32_t GetKind() override { return 2; }
    void SetProviderFlag(bool on) override;
    void SetFocus(bool on) override;
    void SetSearchFlag(bool on) override;
    void SetRetryMode(bool on) override;
    void SetLevel(std::int32_t level) override;
    void SetPureP2p(bool on) override;
    void SetFileOptions(const DownAuthInfo& options) override { fileOptions_ = options; }
    void SetVip(bool on) override;
    void SetUrls(const std::vector<std::string>& urls, const std::string& urlText, std::int64_t fileSize) override;
    void SetRate(std::int32_t rate) override;
    void SetQuota(const P2PDownloadOption& quota) override;
    void SetText(const std::string& text) override;
    void SetExtraOption(std::int32_t option) override;
    void SetReadRange(std::int64_t offset, std::int64_t length) override;
    void AddReadRange(std::int64_t offset, std::int64_t length) override;
    void RemoveReadRange(std::int64_t offset, std::int64_t length) override;

    void OnFileInfo(std::int64_t fileSize, std::int64_t startOffset) override;
    void OnData(const std::uint8_t* data, std::int32_t length, std::int64_t offset) override;
    void OnFail(plimo_p2p::KDownErrorCode code, bool httpDead) override;

private:
    /// The manager's id of this file, 0 or below while it is not registered.
    std::int32_t RegisteredId() const;
    std::string FirstUrl() const;
    std::int64_t FileSize() const;
    std::weak_ptr<DownProtocolCallback> Callback() const;
    void Post(DownProtocolEventInfo event) const;
    plimo_p2p::P2PFileParams MakeParams(std::int64_t fileSize, std::int64_t offset);

    plimo_p2p::CFtpManager& manager_;
    TaskPool& executor_;
    const plimo_p2p::P2PFileParams::Hash hash_;
    const std::int32_t source_;
    const std::int32_t kind_;
    const std::int32_t quality_;
    const std::int64_t bitRate_;
    const std::string extension_;

    // Set and read on the executor only.
    bool providerFlag_ = false;
    bool focus_ = false;
    bool searchFlag_ = false;
    bool retryMode_ = false;
    bool vip_ = false;
    bool pureP2p_ = false;
    std::int32_t level_ = 0;
    std::int32_t extraOption_ = 0;
    std::string text_;
    std::int32_t startHttpSpeed_ = 0;
    P2PDownloadOption quota_;
    DownAuthInfo fileOptions_;

    ReceivedBlocks blocks_;
    std::atomic<std::int64_t> validBytes_{0};

    mutable std::mutex sizeMutex_;  // guards fileSize_
    std::int64_t fileSize_ = 0;

    mutable std::mutex stateMutex_;  // guards everything below
    std::weak_ptr<DownProtocolCallback> callback_;
    std::weak_ptr<UrlObserver> observer_;
    std::vector<std::string> urls_;
    std::string addressHints_;
};

}  // namespace engine
