#include "foundation/identity/AppBundleInfo.h"

const AppBundleInfo& AppBundleInfo::main() {
    static constexpr AppBundleInfo bundle{
        .identifier = "com.zq.mac.plimo",
        .name = "plimo",
        .shortVersionString = "2.4.5",
        .version = "1",
    };
    return bundle;
}
