#pragma once

#include "engine/download/TaskJob.h"
#include "engine/download/protocol/IDownProtocol.h"
#include "engine/download/protocol/ProtocolSource.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace communicate {
class Network;
}
namespace plimo_p2p {
class CFtpManager;
}

namespace engine {

/// Decides for each start of a task whether its file comes over HTTP ranges,
/// from the peer-to-peer manager or not at all, and builds that protocol. It
/// holds the network policy: whether peer-to-peer may run on the current
/// network and how persistent HTTP connections are. None (a null pointer) is
/// a normal answer that the task turns into its failure.
///
/// Thread contract: used only under the engine lock. The network, the
/// manager and the pool must outlive the factory and every protocol it made.
class ProtocolFactory final : public ProtocolSource {
public:
    ProtocolFactory(communicate::Network& network, plimo_p2p::CFtpManager& manager, TaskPool& pool);

    /// `state`: 0 no network, 1 network, 2 mobile network; `name` the mobile
    /// network's description, which tells WAP, 2G, 3G and 4G apart.
    void SetNetworkState(std::int32_t state, const std::string& name);
    void SetMobileP2pPolicy(std::int32_t policy) { mobilePolicy_ = policy; }

    std::shared_ptr<IDownProtocol> CreateProtocol(const std::vector<std::string>& urls, const std::string& urlText,
                                                  const std::string& extension, const std::string& p2pHash,
                                                  std::int32_t source, std::int32_t kind, bool speedUp,
                                                  std::int32_t quality, std::int64_t bitRate) const override;
    std::shared_ptr<IDownProtocol> CreateP2pProtocol(const std::string& extension, const std::string& p2pHash,
                                                     std::int32_t source, std::int32_t kind, std::int32_t quality,
                                                     std::int64_t bitRate) const override;
    std::shared_ptr<IDownProtocol> CreateHttpProtocol(const std::vector<std::string>& urls, const std::string& urlText,
                                                      const std::string& extension) const override;

    bool IsOnline() const override;
    void Wake() override;

    bool IsWap() const { return wap_; }
    bool Is2G() const { return is2G_; }
    bool IsP2pAllowed() const { return p2pAllowed_; }

private:
    bool HttpProxyInForce() const;
    bool SourceForbidden(std::int32_t source) const;
    std::shared_ptr<IDownProtocol> MakeP2p(const std::vector<std::string>& urls, const std::string& urlText,
                                           const std::string& extension, const std::string& p2pHash,
                                           std::int32_t source, std::int32_t kind, std::int32_t quality,
                                           std::int64_t bitRate) const;
    std::shared_ptr<IDownProtocol> MakeHttp(const std::vector<std::string>& urls, const std::string& urlText,
                                            const std::string& extension) const;

    communicate::Network& network_;
    plimo_p2p::CFtpManager& manager_;
    TaskPool& pool_;
    bool wap_ = false;
    bool is2G_ = false;
    bool p2pAllowed_ = false;
    std::int32_t mobilePolicy_ = 0;
    // Nothing grants it yet: source-2 downloads never use peer-to-peer.
    std::int32_t source2Permission_ = 0;
};

}  // namespace engine
