#include "foundation/identity/AppBundleInfo.h"

#include "foundation/LogHelper.h"
#include "foundation/log/LogAppender.h"
#include "library/DirectoryManager.h"

#include <cstdio>

// The application's start-up sequence lands here once the shell exists; until
// then the program opens its log and reports what it is.
int main() {
    const auto& bundle = AppBundleInfo::main();
    LogHelper::setApplicationVersion(std::string(bundle.shortVersionString), std::string(bundle.version));
    auto& appender = applog::LogAppender::shared();
    appender.setLevel(LogLevel::Info);
    appender.setConsoleLogOpen(false);
    appender.open(DirectoryManager::logDirectory(), "plimo");
    std::printf("%.*s %.*s\n", static_cast<int>(bundle.name.size()), bundle.name.data(),
                static_cast<int>(bundle.shortVersionString.size()), bundle.shortVersionString.data());
    appender.close();
    return 0;
}
