/*
 * Checks the system version against a threshold: 10.15 fails, 10.16 and 11.0 pass.
 */
#include "foundation/reactions/ZQMacCommon.h"

#include "foundation/identity/ApplicationInfo.h"

bool ZQMacCommon::isBigSur() {
    const auto version = ApplicationInfo::systemVersion();
    return version.majorVersion > 10 || (version.majorVersion == 10 && version.minorVersion > 15);
}
