#pragma once

#include "support/ChildProcess.h"

#include <filesystem>
#include <optional>
#include <string>

namespace test {

/// A listener on the Unix-domain socket `file` that runs as another user
/// ("nobody"), as one who took a name in a folder every user can write
/// would; with `lock`, it holds an exclusive flock on that file too. It
/// answers the first bytes of its first connection with a zero byte, the
/// hand-over's "taken", and says how many bytes that connection brought
/// once it ends. Starting it needs root; the folder must be one that
/// "nobody" can write. Killed when the object goes.
class ForeignListener {
public:
    explicit ForeignListener(const std::filesystem::path& file, const std::filesystem::path& lock = {});

    /// Waits until it listens; false when it could not start or bind.
    bool listening();
    /// Waits until its first connection ends; the bytes it brought. Nothing
    /// when no connection ended within the wait.
    std::optional<std::size_t> receivedBytes();
    /// What it said so far, for a test's messages.
    const std::string& output() const { return process_.output(); }

private:
    ChildProcess process_;
};

}  // namespace test
