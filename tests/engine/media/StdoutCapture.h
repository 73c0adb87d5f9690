#pragma once

#include "support/TempDir.h"

#include <string>

namespace test {

/// Sends the process's standard output into a file while it lives, so a
/// test can read what the engine printed, from any thread.
class StdoutCapture {
public:
    StdoutCapture();
    ~StdoutCapture();
    StdoutCapture(const StdoutCapture&) = delete;
    StdoutCapture& operator=(const StdoutCapture&) = delete;

    /// Everything written so far.
    std::string text() const;
    /// Polls until `line` appears in the output, for at most ten seconds.
    bool waitFor(const std::string& line) const;

private:
    TempDir dir_;
    int saved_ = -1;
};

}  // namespace test
