/*
 * Looks up this process's threads by name under /proc/self/task and reads from the kernel's text
 * files how they sleep. Both queries walk the thread folders and compare `comm`.
 */
#include "support/ThreadWakes.h"

#include <linux/futex.h>
#include <sys/syscall.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string_view>

namespace test {

namespace {

std::string firstLine(const std::filesystem::path& file) {
    // A thread may end during the walk; its file then fails to open and the line stays empty.
    // Linux keeps at most 15 characters of a thread's name.
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    return line;
}

}  // namespace

std::int64_t voluntarySwitches(const std::string& name) {
    constexpr std::string_view kField = "voluntary_ctxt_switches:";
    std::int64_t total = -1;
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", error)) {
        if (firstLine(task.path() / "comm") != name) continue;
        std::ifstream status(task.path() / "status");
        for (std::string line; std::getline(status, line);) {
            // Matching at the start of the line keeps out "nonvoluntary_ctxt_switches:", which
            // contains the same words.
            if (!line.starts_with(kField)) continue;
            // The first match replaces the -1, so counts of 5 and 7 add up to 12.
            total = (total < 0 ? 0 : total) + std::stoll(line.substr(kField.size()));
        }
    }
    return total;
}

ThreadSleep threadSleep(const std::string& name) {
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", error)) {
        if (firstLine(task.path() / "comm") != name) continue;
        // The system call number and its six arguments, or "running". A
        // condition waits in FUTEX_WAIT_BITSET, a lock in FUTEX_WAIT.
        std::istringstream fields(firstLine(task.path() / "syscall"));
        // The word "running" does not parse as a number; the stream then stays failed and the
        // check below returns an empty answer.
        long number = -1;
        std::array<unsigned long, 6> args{};
        fields >> number >> std::hex;
        for (auto& arg : args) fields >> arg;
        if (!fields || number != SYS_futex) return {};
        // Strips the flag bits: a private bitset wait is 137, that is 9 + 128, and leaves 9.
        const unsigned long command = args[1] & FUTEX_CMD_MASK;
        if (command == FUTEX_WAIT) return {.inLockWait = true};
        if (command != FUTEX_WAIT_BITSET) return {};
        // The fourth futex argument points to the time-out; null means a wait without limit.
        return {.inConditionWait = true, .hasTimeOut = args[3] != 0};
    }
    return {};
}

}  // namespace test
