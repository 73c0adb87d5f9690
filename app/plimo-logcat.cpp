#include "foundation/log/LogBlock.h"
#include "platform/AtomicFile.h"

#include <cstdio>

// Prints the records of log files as text, in the order of the arguments.
int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: plimo-logcat FILE...\n");
        return 2;
    }
    int status = 0;
    for (int i = 1; i < argc; ++i) {
        const auto content = plat::readWholeFile(argv[i]);
        if (!content) {
            std::fprintf(stderr, "plimo-logcat: cannot read %s\n", argv[i]);
            status = 1;
            continue;
        }
        const applog::DecodedLog log = applog::decodeLogBlocks(*content);
        std::fwrite(log.text.data(), 1, log.text.size(), stdout);
        if (log.damagedBytes > 0) {
            std::fprintf(stderr, "plimo-logcat: %s: %zu damaged bytes skipped\n", argv[i], log.damagedBytes);
            status = 1;
        }
    }
    return status;
}
