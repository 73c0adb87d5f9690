// The program users start. The application itself ("plimo-main", beside
// this one) links some 250 shared libraries, and until the loader is done
// with them none of its code runs: a SIGTERM in that time, from a few
// hundredths of a second to one on a busy machine, would kill it. This
// program is linked statically, so it blocks the termination signals
// before anything else can happen (BlockTerminationSignals.cpp); an exec
// keeps both the mask and a signal already pending, for the application's
// watcher to take. It answers "--version" and "--help" without loading the
// application at all.
#include "foundation/identity/AppBundleInfo.h"

#include <string.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string_view>

namespace {

constexpr std::string_view kApplication = "plimo-main";

}  // namespace

int main(int argc, char** argv) {
    const AppBundleInfo& bundle = AppBundleInfo::main();
    const int nameLength = static_cast<int>(bundle.name.size());
    if (argc == 2 && std::string_view(argv[1]) == "--version") {
        std::printf("%.*s %.*s\n", nameLength, bundle.name.data(), static_cast<int>(bundle.shortVersionString.size()),
                    bundle.shortVersionString.data());
        return 0;
    }
    if (argc == 2 && std::string_view(argv[1]) == "--help") {
        std::printf("usage: %.*s [--version | --help | FILE_OR_URL...]\n", nameLength, bundle.name.data());
        return 0;
    }

    // Beside this program, wherever it was started from: argv[0] need not
    // name a path.
    char path[PATH_MAX];
    const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path);
    const char* slash =
        length > 0 ? static_cast<const char*>(::memrchr(path, '/', static_cast<std::size_t>(length))) : nullptr;
    const std::size_t folderLength = slash ? static_cast<std::size_t>(slash - path) + 1 : 0;
    if (!slash || folderLength + kApplication.size() >= sizeof path) {
        std::fprintf(stderr, "%.*s: cannot find where this program lies\n", nameLength, bundle.name.data());
        return 1;
    }
    kApplication.copy(path + folderLength, kApplication.size());
    path[folderLength + kApplication.size()] = '\0';
    ::execv(path, argv);
    std::fprintf(stderr, "%.*s: cannot start %s: %s\n", nameLength, bundle.name.data(), path, std::strerror(errno));
    return 1;
}
