#pragma once

#include <cstdint>
#include <utility>
#include <vector>

namespace plat {

/// A key combination the system keeps for itself, in stored form: virtual
/// key code and modifier mask (command 0x100, shift 0x200, option 0x800,
/// control 0x1000).
struct SymbolicHotKey {
    int code = 0;
    unsigned modifiers = 0;
    bool enabled = true;
};

/// The system's reserved key combinations. The Linux desktop offers no
/// such list, so it is empty unless a test sets one.
///
/// Thread contract: main thread only.
class SymbolicHotKeys {
public:
    static SymbolicHotKeys& shared();

    const std::vector<SymbolicHotKey>& entries() const { return entries_; }
    void setEntries(std::vector<SymbolicHotKey> entries) { entries_ = std::move(entries); }

private:
    SymbolicHotKeys() = default;

    std::vector<SymbolicHotKey> entries_;
};

}  // namespace plat
