#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace test {

/// A program started without a shell (found on PATH when the name has no
/// slash), with extra environment entries, whose standard output the test
/// reads while it runs. Its standard input is a pipe that closes with this
/// object or the test process, so a helper that watches it ends even when the
/// test dies. A child still running when this goes is killed and reaped.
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
    bool readUntil(const std::string& text, std::chrono::milliseconds timeout = std::chrono::seconds(30));
    /// Everything read so far.
    const std::string& output() const { return output_; }

    bool signal(int signalNumber) const;
    /// Nothing when the child has not ended within `timeout`.
    std::optional<Ending> waitForEnd(std::chrono::milliseconds timeout = std::chrono::seconds(30));

private:
    pid_t pid_ = -1;
    int stdout_ = -1;
    int stdin_ = -1;
    std::string output_;
    std::optional<Ending> ending_;
};

}  // namespace test
