/*
 * Points the standard output descriptor at a file in a temporary directory, reads that file back
 * on request, and puts the duplicated original descriptor back at the end.
 */
#include "StdoutCapture.h"

#include "support/Wait.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

namespace test {

StdoutCapture::StdoutCapture() {
    std::fflush(stdout);
    saved_ = ::dup(STDOUT_FILENO);
    const int file = ::open((dir_ / "stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ::dup2(file, STDOUT_FILENO);
    ::close(file);
}

StdoutCapture::~StdoutCapture() {
    // Flush before switching back, or text still buffered would go to the restored output instead
    // of the file.
    std::fflush(stdout);
    ::dup2(saved_, STDOUT_FILENO);
    ::close(saved_);
}

std::string StdoutCapture::text() const {
    std::fflush(stdout);
    std::ifstream file(dir_ / "stdout");
    std::ostringstream contents;
    contents << file.rdbuf();
    return contents.str();
}

bool StdoutCapture::waitFor(const std::string& line) const {
    return waitUntil([&] { return text().find(line) != std::string::npos; });
}

}  // namespace test
