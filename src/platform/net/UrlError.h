#pragma once

#include "platform/value/Error.h"

#include <cstdint>

namespace plat {

/// Domain of the URL session's transport errors. HTTP status codes are
/// answers and never come as errors.
inline constexpr const char* kUrlErrorDomain = "NSURLErrorDomain";

enum UrlErrorCode : std::int64_t {
    kUrlErrorUnknown = -1,
    kUrlErrorCancelled = -999,
    kUrlErrorTimedOut = -1001,
    kUrlErrorUnsupportedURL = -1002,
    kUrlErrorCannotFindHost = -1003,
    kUrlErrorCannotConnectToHost = -1004,
    kUrlErrorNetworkConnectionLost = -1005,
    kUrlErrorHTTPTooManyRedirects = -1007,
    kUrlErrorDataLengthExceedsMaximum = -1103,
    kUrlErrorServerCertificateUntrusted = -1202,
    kUrlErrorCannotCreateFile = -3000,
    kUrlErrorCannotWriteToFile = -3003,
};

}  // namespace plat
