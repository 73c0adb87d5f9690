#include "support/ThreadWakes.h"

#include <filesystem>
#include <fstream>
#include <string_view>

namespace test {

std::int64_t voluntarySwitches(const std::string& name) {
    constexpr std::string_view kField = "voluntary_ctxt_switches:";
    std::int64_t total = -1;
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", error)) {
        std::ifstream commFile(task.path() / "comm");
        std::string comm;
        if (!std::getline(commFile, comm) || comm != name) continue;
        std::ifstream status(task.path() / "status");
        for (std::string line; std::getline(status, line);) {
            if (!line.starts_with(kField)) continue;
            total = (total < 0 ? 0 : total) + std::stoll(line.substr(kField.size()));
        }
    }
    return total;
}

}  // namespace test
