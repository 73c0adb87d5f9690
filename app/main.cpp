#include "Version.h"

#include "foundation/LogHelper.h"
#include "foundation/log/LogAppender.h"
#include "library/DirectoryManager.h"

#include <cstdio>

// The application's start-up sequence lands here once the shell exists; until
// then the program opens its log and reports what it is.
int main() {
    // No build number yet: the application identity brings it.
    LogHelper::setApplicationVersion(kPlimoVersion, "");
    auto& appender = applog::LogAppender::shared();
    appender.setLevel(LogLevel::Info);
    appender.setConsoleLogOpen(false);
    appender.open(DirectoryManager::logDirectory(), "plimo");
    std::printf("plimo %s\n", kPlimoVersion);
    appender.close();
    return 0;
}
