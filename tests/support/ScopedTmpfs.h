#pragma once

#include "support/TempDir.h"

#include <cstdint>
#include <filesystem>
#include <string>

namespace test {

/// A tmpfs mounted on a fresh temporary folder while the object lives, with
/// mount(8)'s data options ("size=2m"), read-only when asked. Where the
/// machine does not allow the mount (no root, or no mount privilege in a
/// container) `mounted()` is false and `why()` says so, for a skip message.
class ScopedTmpfs {
public:
    ScopedTmpfs(const std::string& options, bool readOnly);
    ~ScopedTmpfs();
    ScopedTmpfs(const ScopedTmpfs&) = delete;
    ScopedTmpfs& operator=(const ScopedTmpfs&) = delete;

    bool mounted() const { return mounted_; }
    const std::string& why() const { return why_; }
    const std::filesystem::path& path() const { return folder_.path(); }
    std::filesystem::path operator/(const std::filesystem::path& name) const { return folder_ / name; }

    /// Fills it with a file named "filler" until `bytes` stay free, as a
    /// nearly full disk; false when it has less room than that already.
    bool fillLeaving(std::uintmax_t bytes) const;

private:
    TempDir folder_;
    bool mounted_ = false;
    std::string why_;
};

}  // namespace test
