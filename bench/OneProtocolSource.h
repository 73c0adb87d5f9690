#pragma once

#include "engine/download/protocol/ProtocolSource.h"

#include <memory>

/// A protocol factory for a task benchmark: every general or HTTP start gets
/// the one protocol it holds (none for a task that needs no download), and
/// there is no peer-to-peer protocol.
template <class Protocol>
class OneProtocolSource final : public engine::ProtocolSource {
public:
    explicit OneProtocolSource(std::shared_ptr<Protocol> protocol = nullptr) : protocol(std::move(protocol)) {}

    std::shared_ptr<engine::IDownProtocol> CreateProtocol(const std::vector<std::string>&, const std::string&,
                                                          const std::string&, const std::string&, std::int32_t,
                                                          std::int32_t, bool, std::int32_t,
                                                          std::int64_t) const override {
        return protocol;
    }
    std::shared_ptr<engine::IDownProtocol> CreateP2pProtocol(const std::string&, const std::string&, std::int32_t,
                                                             std::int32_t, std::int32_t, std::int64_t) const override {
        return nullptr;
    }
    std::shared_ptr<engine::IDownProtocol> CreateHttpProtocol(const std::vector<std::string>&, const std::string&,
                                                              const std::string&) const override {
        return protocol;
    }
    bool IsOnline() const override { return true; }
    void Wake() override {}

    const std::shared_ptr<Protocol> protocol;
};
