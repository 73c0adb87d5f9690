#pragma once

#include "platform/value/Value.h"

#include <map>
#include <mutex>
#include <string>
#include <string_view>

/// Objects the page commands reach by key, for the whole run.
///
/// Thread contract: any thread.
class CmdDataStack {
public:
    static CmdDataStack& shared();

    /// Files the object under a free key; false when the key is taken.
    bool pushStackObject(const std::string& key, plat::ObjectRef object);
    /// The object under the key, or nullptr.
    plat::ObjectRef getStackObject(std::string_view key) const;
    /// Takes the object under the key out; nullptr when there was none.
    plat::ObjectRef popStackObject(std::string_view key);

private:
    mutable std::mutex mutex_;
    std::map<std::string, plat::ObjectRef, std::less<>> objects_;
};
