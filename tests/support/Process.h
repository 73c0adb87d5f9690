#pragma once

#include <string>
#include <vector>

namespace test {

struct ProcessResult {
    int exitCode = -1;
    std::string output;  // standard output
};

/// Runs a program found on PATH with the given arguments (no shell) and
/// collects its standard output.
ProcessResult runProcess(const std::vector<std::string>& argv);

}  // namespace test
