#pragma once

#include "engine/download/protocol/IDownProtocol.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace engine {

/// What a download task asks of the protocol factory: a protocol for each
/// start, whether the network is online, and a nudge to the network object.
/// None (a null pointer) is a normal answer that the task turns into its
/// failure. `ProtocolFactory` is the one used by the engine; tests put
/// scripted protocols behind it.
///
/// Thread contract: used only under the engine lock.
class ProtocolSource {
public:
    virtual std::shared_ptr<IDownProtocol> CreateProtocol(const std::vector<std::string>& urls,
                                                          const std::string& urlText, const std::string& extension,
                                                          const std::string& p2pHash, std::int32_t source,
                                                          std::int32_t kind, bool speedUp, std::int32_t quality,
                                                          std::int64_t bitRate) const = 0;
    virtual std::shared_ptr<IDownProtocol> CreateP2pProtocol(const std::string& extension, const std::string& p2pHash,
                                                             std::int32_t source, std::int32_t kind,
                                                             std::int32_t quality, std::int64_t bitRate) const = 0;
    virtual std::shared_ptr<IDownProtocol> CreateHttpProtocol(const std::vector<std::string>& urls,
                                                              const std::string& urlText,
                                                              const std::string& extension) const = 0;
    virtual bool IsOnline() const = 0;
    virtual void Wake() = 0;

protected:
    ~ProtocolSource() = default;
};

}  // namespace engine
