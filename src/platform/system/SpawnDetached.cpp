/*
 * Starts a program by forking twice: the caller reaps only a short-lived middle child, and the
 * grandchild that becomes the program is left for the system to adopt. A close-on-exec pipe
 * reports the outcome, carrying an errno value when the second fork or the exec fails and plain
 * end of file when the exec succeeds. The PATH lookup is a separate step whose result can be
 * passed on as the program to start.
 */
#include "platform/system/SpawnDetached.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <linux/close_range.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace plat {

namespace {

Error spawnError(int code, const char* what) {
    return Error(kSpawnErrorDomain, code,
                 Value{{Error::kLocalizedDescriptionKey, std::string(what) + ": " + std::strerror(code)}});
}

// Between fork and exec only async-signal-safe calls: the child of a
// threaded process may find any lock held. The exec's errno travels back
// through a close-on-exec pipe.
[[noreturn]] void execInGrandchild(const char* program, char* const* argv, int errorFd) {
    // The signal mask survives an exec, so signals blocked in the calling thread would stay
    // blocked in the new program.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    // An exec resets caught signals by itself but leaves ignored ones ignored, hence the explicit
    // default for each.
    for (int signal = 1; signal < NSIG; ++signal) std::signal(signal, SIG_DFL);
    ::syscall(SYS_close_range, 3u, ~0u, CLOSE_RANGE_CLOEXEC);
    ::execve(program, argv, environ);
    // Reached only when execve failed, since it does not return on success.
    const int code = errno;
    [[maybe_unused]] const ssize_t written = ::write(errorFd, &code, sizeof code);
    ::_exit(127);
}

}  // namespace

std::optional<Error> spawnDetached(const std::filesystem::path& program, const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const std::string programText = program.string();

    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) return spawnError(errno, "pipe");
    const pid_t child = ::fork();
    if (child < 0) {
        // Saved first, because close may overwrite errno.
        const int code = errno;
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
        return spawnError(code, "fork");
    }
    if (child == 0) {
        ::close(pipeFds[0]);
        const pid_t grandchild = ::fork();
        if (grandchild == 0) execInGrandchild(programText.c_str(), args.data(), pipeFds[1]);
        // A failed second fork reports through the same pipe as a failed exec.
        if (grandchild < 0) {
            const int code = errno;
            [[maybe_unused]] const ssize_t written = ::write(pipeFds[1], &code, sizeof code);
        }
        ::_exit(0);
    }
    ::close(pipeFds[1]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // Closed without a word once the exec succeeded.
    int code = 0;
    ssize_t got;
    // The read ends only when every write end is closed, so the parent has to close its own copy
    // first or it would wait forever.
    while ((got = ::read(pipeFds[0], &code, sizeof code)) < 0 && errno == EINTR) {
    }
    ::close(pipeFds[0]);
    if (got == static_cast<ssize_t>(sizeof code)) return spawnError(code, "exec");
    return std::nullopt;
}

std::optional<std::filesystem::path> findOnPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string_view folders = path ? path : "/usr/local/bin:/usr/bin:/bin";
    while (!folders.empty()) {
        const auto end = folders.find(':');
        const std::string_view folder = folders.substr(0, end);
        folders = end == std::string_view::npos ? std::string_view{} : folders.substr(end + 1);
        // Empty entries are skipped, not taken as the current folder as a shell would.
        if (folder.empty()) continue;
        const std::filesystem::path candidate = std::filesystem::path(folder) / name;
        // Folders can pass the X_OK test too, so the file type is checked as well.
        if (::access(candidate.c_str(), X_OK) == 0 && std::filesystem::is_regular_file(candidate)) return candidate;
    }
    return std::nullopt;
}

}  // namespace plat
