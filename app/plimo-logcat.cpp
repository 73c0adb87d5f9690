#include "foundation/log/LogBlock.h"
#include "foundation/log/LogBuffer.h"
#include "foundation/log/LogBufferFollower.h"
#include "foundation/log/LogFiles.h"
#include "platform/files/AtomicFile.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string_view>
#include <thread>

namespace {

constexpr auto kFollowPeriod = std::chrono::milliseconds(200);

void print(std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

// A day file ("*.xlog") or a buffer file ("*.mmap2"), told apart by content.
bool printFile(const char* path) {
    if (const auto snapshot = applog::LogBuffer::readSnapshot(path)) {
        for (const auto& entry : applog::LogBuffer::parse(snapshot->entries)) print(entry.text);
        return true;
    }
    const auto content = plat::readWholeFile(path);
    if (!content) {
        std::fprintf(stderr, "plimo-logcat: cannot read %s\n", path);
        return false;
    }
    const applog::DecodedLog log = applog::decodeLogBlocks(*content);
    print(log.text);
    if (log.damagedBytes > 0) {
        std::fprintf(stderr, "plimo-logcat: %s: %zu damaged bytes skipped\n", path, log.damagedBytes);
        return false;
    }
    return true;
}

// Every log file of a folder, in the order their lines were written.
bool printFolder(const char* path) {
    const auto files = applog::logFilesInFolder(path);
    if (!files) {
        std::fprintf(stderr, "plimo-logcat: cannot read the folder %s\n", path);
        return false;
    }
    if (files->empty()) {
        std::fprintf(stderr, "plimo-logcat: %s holds no log files (*.xlog, *.mmap2)\n", path);
        return false;
    }
    bool complete = true;
    for (const auto& file : *files) complete = printFile(file.c_str()) && complete;
    return complete;
}

bool printPath(const char* path) {
    std::error_code ec;
    const auto status = std::filesystem::status(path, ec);
    if (status.type() == std::filesystem::file_type::not_found) {
        std::fprintf(stderr, "plimo-logcat: %s: no such file or folder\n", path);
        return false;
    }
    return std::filesystem::is_directory(status) ? printFolder(path) : printFile(path);
}

// Runs until the process is ended by a signal, as tail -f does.
int follow(const char* path) {
    applog::LogBufferFollower follower;
    bool readable = true;
    for (;;) {
        const auto snapshot = applog::LogBuffer::readSnapshot(path);
        if (!snapshot && readable) std::fprintf(stderr, "plimo-logcat: %s is no log buffer file (yet)\n", path);
        readable = snapshot.has_value();
        if (snapshot) {
            const auto step = follower.next(*snapshot);
            if (step.missedLines) {
                std::fprintf(stderr, "plimo-logcat: some lines went to the day's file before they could be shown\n");
            }
            print(step.text);
        }
        std::this_thread::sleep_for(kFollowPeriod);
    }
}

}  // namespace

// Prints the records of log files as text, in the order of the arguments:
// day files and the buffer file of a running program alike, and for a folder
// every log file in it. With -f it follows one buffer file, printing its
// records as they come.
int main(int argc, char** argv) {
    if (argc == 3 && std::string_view(argv[1]) == "-f") return follow(argv[2]);
    if (argc < 2 || std::string_view(argv[1]) == "-f") {
        std::fprintf(stderr, "usage: plimo-logcat FILE_OR_FOLDER...\n       plimo-logcat -f BUFFER_FILE\n");
        return 2;
    }
    int status = 0;
    for (int i = 1; i < argc; ++i) {
        if (!printPath(argv[i])) status = 1;
    }
    return status;
}
