/*
 * Answers a request for the status bar wrapper with a log line and a null pointer, which callers
 * must accept.
 */
#include "shell/AbsentParts.h"

#include "foundation/LogHelper.h"

#include <string_view>

namespace {

constexpr const char* kAbsentPartsLogModule = "AbsentService";

void logAbsent(const char* part, std::string_view operation) {
    // The length is passed because a string_view need not end in a zero byte.
    PLIMO_LOG_INFO(kAbsentPartsLogModule, "%s absent: %.*s not done", part, static_cast<int>(operation.size()),
                   operation.data());
}

}  // namespace

std::shared_ptr<StatusBarWrapper> absentStatusBarWrapper() {
    logAbsent("StatusBarWrapper", "init");
    return nullptr;
}
