#include "download/key/DownloadState.h"

std::int64_t errorCodeOfState(const plat::Value& state) {
    if (const plat::Value& error = state["error"]; error.isNumber()) return error.toInt();
    if (const plat::Value& code = state["error_code"]; code.isNumber()) return code.toInt();
    return 0;
}
