/*
 * Divides the two byte counts without clamping, so 150 of 100 bytes gives 1.5.
 */
#include "download/key/ZQFileDownloadInfo.h"

float ZQFileDownloadInfo::getDownloadedProgress() const {
    if (fileSize <= 0) return 0;
    return static_cast<float>(downloadSize) / static_cast<float>(fileSize);
}
