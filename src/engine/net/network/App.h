#pragma once

#include "engine/net/address/TInAddr.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace plimo {

/// What the host application tells the network object about itself. The
/// network only forwards these values; their meaning is the host's.
///
/// Thread contract: every query may be called from any thread at any time
/// while the network lives, so implementations answer from values they
/// guard themselves. The destructor is not virtual and not public: the
/// network never owns its host, and the 13 queries keep their slots 0 to 12.
class App {
public:
    virtual std::uint16_t GetAppId() const = 0;
    virtual std::uint16_t GetAppVersion() const = 0;
    virtual std::uint16_t GetAppChannelId() const = 0;
    virtual std::string GetMachineId() const = 0;
    virtual std::pair<std::int64_t, std::int64_t> GetAppPair() const = 0;
    /// 0 when not logged in.
    virtual std::int64_t GetPeerId() const = 0;
    virtual communicate::TInAddr GetPublicAddr() const = 0;
    virtual std::int32_t GetPublicPort() const = 0;
    virtual std::vector<std::uint8_t> GetAppList() const = 0;
    /// Added to every packet id the network makes.
    virtual std::int64_t GetAppCounterBase() const = 0;
    virtual std::uint8_t GetAppByteValue() const = 0;
    virtual std::uint16_t GetAppShortValue() const = 0;
    virtual std::string GetAppText() const = 0;

protected:
    App() = default;
    ~App() = default;
    App(const App&) = default;
    App& operator=(const App&) = default;
};

}  // namespace plimo
