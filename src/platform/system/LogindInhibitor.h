#pragma once

#include "platform/files/FileDescriptor.h"
#include "platform/system/PowerAssertion.h"

#include <map>
#include <mutex>
#include <set>
#include <string>

namespace plat {

/// Power assertions as logind inhibitor locks on the system bus:
/// Inhibit("idle", "plimo", name, "block"). The lock lasts while its
/// descriptor is open. Without a system bus, creation fails; each kind of
/// failure goes to the system log once.
class LogindInhibitor final : public PowerAssertion::Backend {
public:
    std::optional<PowerAssertion::ID> create(std::string_view type, int level, std::string_view name) override;
    bool release(PowerAssertion::ID id) override;

private:
    void logFailure(const char* what, const std::string& why);

    std::mutex mutex_;
    std::set<std::string> reported_;
    PowerAssertion::ID lastID_ = 0;
    std::map<PowerAssertion::ID, FileDescriptor> held_;
};

}  // namespace plat
