#include "foundation/identity/AppBundleInfo.h"

#include <cstdio>

// The application's start-up sequence lands here once the shell exists; until
// then the program reports what it is.
int main() {
    const auto& bundle = AppBundleInfo::main();
    std::printf("%.*s %.*s\n", static_cast<int>(bundle.name.size()), bundle.name.data(),
                static_cast<int>(bundle.shortVersionString.size()), bundle.shortVersionString.data());
    return 0;
}
