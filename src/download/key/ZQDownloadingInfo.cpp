/*
 * Formats the progress as text with six decimals: half done gives "downloaded progress:0.500000".
 */
#include "download/key/ZQDownloadingInfo.h"

#include <cstdio>

std::string ZQDownloadingInfo::description() const {
    char text[64];
    std::snprintf(text, sizeof text, "downloaded progress:%f", static_cast<double>(getDownloadedProgress()));
    return text;
}
