#pragma once

#include <cstdint>

namespace plat {

/// Domain of the image loader's own errors. Transport failures come in the
/// URL session's domain instead.
inline constexpr const char* kImageLoaderErrorDomain = "ImageLoaderErrorDomain";

enum ImageLoaderErrorCode : std::int64_t {
    /// Neither http nor https: nothing is fetched.
    kImageLoaderErrorUnsupportedURL = 1000,
    /// An HTTP status outside 200-299; the status is under "statusCode".
    kImageLoaderErrorBadServerResponse = 1001,
    /// Not PNG or JPEG, too large, or damaged; the reason is the description.
    kImageLoaderErrorBadImageData = 1002,
};

}  // namespace plat
