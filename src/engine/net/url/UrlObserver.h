#pragma once

#include <cstdint>
#include <string>

namespace engine {

/// Hears how the URL entries of a download fare. Protocols hold it weakly
/// and skip their reports while it cannot be locked. It sits below both the
/// download engine and the peer-to-peer client: the engine hands it to the
/// client's files, whose HTTP sources report through it, and the client
/// must not include the engine that uses it.
class UrlObserver {
public:
    enum Result : std::int32_t { kFailed = 0, kFirstData = 1 };

    virtual ~UrlObserver() = default;

    virtual void OnUrlResult(std::int32_t result, const std::string& url, const std::string& address) = 0;
    virtual void OnUrlChanged(const std::string& oldUrl, const std::string& oldAddress, const std::string& newUrl,
                              const std::string& newAddress) = 0;
};

}  // namespace engine
