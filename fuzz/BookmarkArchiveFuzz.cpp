// The bookmark archives and bookmark records, as read back from disk: the
// bytes as a whole archive, each of its entries and the bytes themselves as
// one bookmark go through resolution. Only well-formed records may resolve,
// and only to their own path or a file in its folder.
#include "library/bookmark/BookmarkArchive.h"
#include "library/bookmark/BookmarkData.h"
#include "platform/value/PropertyList.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

void checkResolution(const plat::Bytes& data) {
    const auto resolution = resolveBookmarkData(data);
    if (!resolution.path) return;
    const auto record = plat::plist::parse(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
    if (!record || !(*record)["path"].isString() || !(*record)["device"].isInteger() ||
        !(*record)["inode"].isInteger()) {
        std::abort();
    }
    const std::filesystem::path bookmarked((*record)["path"].stringRef());
    if (*resolution.path != bookmarked && resolution.path->parent_path() != bookmarked.parent_path()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    for (const auto& [key, bookmark] : readBookmarkArchive(bytes)) {
        if (!bookmark.isBytes()) std::abort();
        checkResolution(bookmark.bytes());
    }
    checkResolution(plat::Bytes(data, data + size));
    return 0;
}
