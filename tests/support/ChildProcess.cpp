/*
 * Starts a program with its standard input and output on two pipes, collects its output and
 * records how it ended. The constructor spawns it; a failure shows as a pid that is not positive,
 * which the later calls check. Once waitForEnd has reaped the child, the stored ending keeps the
 * other methods' results stable and stops the destructor from signalling that pid.
 */
#include "support/ChildProcess.h"
#include "support/Wait.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace test {

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnvironment) {
    // The extra entries go first, so a getenv that takes the first match finds them before an
    // inherited entry of the same name. Pointers are taken only once the vector is full, since
    // growth would move the strings.
    std::vector<std::string> entries(extraEnvironment);
    for (char** e = environ; *e; ++e) entries.emplace_back(*e);
    std::vector<char*> envp;
    for (auto& e : entries) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> arguments(argv);
    std::vector<char*> args;
    for (auto& a : arguments) args.push_back(a.data());
    args.push_back(nullptr);

    int pipeFds[2];
    int inputFds[2];
    // Close-on-exec keeps the raw pipe ends out of the child; the dup2 copies lose the flag and
    // survive. A child holding the write end of its own input would never see that input end.
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) return;
    if (::pipe2(inputFds, O_CLOEXEC) != 0) {
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, inputFds[0], STDIN_FILENO);
    // Returns an error number instead of setting errno, and may leave the pid unspecified on
    // failure, hence the reset to -1.
    if (::posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), envp.data()) != 0) pid_ = -1;
    // The child's ends are closed here too: while this process held the output's write end, read
    // could never report the end of output.
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    ::close(inputFds[0]);
    stdout_ = pipeFds[0];
    stdin_ = inputFds[1];
}

ChildProcess::~ChildProcess() {
    if (pid_ > 0 && !ending_) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    if (stdout_ >= 0) ::close(stdout_);
    if (stdin_ >= 0) ::close(stdin_);
}

bool ChildProcess::readUntil(const std::string& text, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + scaled(timeout);
    while (output_.find(text) == std::string::npos) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || stdout_ < 0) return false;
        pollfd fd{stdout_, POLLIN, 0};
        // A timeout or an interrupted poll goes round again, where the time left is worked out
        // afresh and ends the loop at zero.
        if (::poll(&fd, 1, static_cast<int>(left.count())) <= 0) continue;
        char buffer[4096];
        const ssize_t n = ::read(stdout_, buffer, sizeof buffer);
        if (n <= 0) return false;
        output_.append(buffer, static_cast<std::size_t>(n));
    }
    return true;
}

bool ChildProcess::signal(int signalNumber) const { return pid_ > 0 && ::kill(pid_, signalNumber) == 0; }

std::optional<ChildProcess::Ending> ChildProcess::waitForEnd(std::chrono::milliseconds timeout) {
    if (ending_ || pid_ <= 0) return ending_;
    int status = 0;
    // With WNOHANG, waitpid gives 0 while the child runs and its pid once, when it is reaped.
    if (!waitUntil([&] { return ::waitpid(pid_, &status, WNOHANG) == pid_; }, timeout)) return std::nullopt;
    Ending ending;
    if (WIFEXITED(status)) ending.exitCode = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) ending.signal = WTERMSIG(status);
    ending_ = ending;
    return ending_;
}

}  // namespace test
