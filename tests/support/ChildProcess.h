#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace test {

/// A program started without a shell, with extra environment entries, whose
/// standard output the test reads while it runs. A child still running when
/// this goes is killed and reaped.
class ChildProcess {
public:
    /// How a child ended: its exit code, or the signal that killed it.
    struct Ending {
        std::optional<int> exitCode;
        std::optional<int> signal;
    };

    ChildProcess(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnvironment = {});
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }

    /// Reads standard output until `text` appears in what was read so far;
    /// false when it does not within `timeout` or the output ends first.
    bool readUntil(const std::string& text, std::chrono::milliseconds timeout = std::chrono::seconds(10));
    /// Everything read so far.
    const std::string& output() const { return output_; }

    bool signal(int signalNumber) const;
    /// Nothing when the child has not ended within `timeout`.
    std::optional<Ending> waitForEnd(std::chrono::milliseconds timeout = std::chrono::seconds(10));

private:
    pid_t pid_ = -1;
    int stdout_ = -1;
    std::string output_;
    std::optional<Ending> ending_;
};

/// Polls `condition` every few milliseconds; false when it has not held within `timeout`.
bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout = std::chrono::seconds(10));

}  // namespace test
