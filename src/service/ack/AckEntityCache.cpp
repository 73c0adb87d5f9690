/*
 * Loads and saves the entity as text files in the cache folder. Reading tries the named file and
 * then the default one, each through _innerReadFromPath, and writing puts the same text into both.
 */
#include "service/ack/AckEntity.h"

#include "foundation/LogHelper.h"
#include "foundation/folders/DirectoryManager.h"
#include "platform/files/AtomicFile.h"
#include "platform/files/UnreadableFile.h"
#include "platform/value/Json.h"
#include "service/ack/AckCacheText.h"

#include <cerrno>
#include <cstring>

namespace {

constexpr const char* kDefaultFileName = "defaultAck";
constexpr const char* kAckEntityCacheLogModule = "AckEntity";

}  // namespace

std::filesystem::path AckEntity::checkDirectory() { return DirectoryManager::ackDirectory(); }

bool AckEntity::readFromFile(std::string_view name) {
    // A named file that fails for want of service entries may already have given its host lists;
    // the default file is then read on top of them.
    if (!name.empty() && _innerReadFromPath(checkDirectory() / name)) return true;
    return _innerReadFromPath(checkDirectory() / kDefaultFileName);
}

bool AckEntity::_innerReadFromPath(const std::filesystem::path& path) {
    const std::optional<std::string> text = plat::readWholeFile(path);
    if (!text) return false;
    // Parsed here as well as in readAckCacheText, to tell two failures apart: text that is no JSON
    // object is logged and passed to keepUnreadableFile, while an object without service entries
    // just gives false.
    if (const auto parsed = plat::json::parse(*text); !parsed || !parsed->isDictionary()) {
        const std::string why = parsed ? "its JSON is not an object" : plat::json::whyNotJson(*text);
        PLIMO_LOG_ERROR(kAckEntityCacheLogModule, "%s", plat::keepUnreadableFile(path, why).c_str());
        return false;
    }
    return readAckCacheText(*this, *text);
}

void AckEntity::writeToFile(std::string_view name) const {
    const std::string text = ackCacheText(*this);
    for (const std::string_view fileName : {std::string_view(kDefaultFileName), name}) {
        // An empty name would make the path the cache folder itself.
        if (fileName.empty()) continue;
        const std::filesystem::path file = checkDirectory() / fileName;
        if (!plat::writeFileAtomically(file, text)) {
            PLIMO_LOG_ERROR(kAckEntityCacheLogModule, "cannot write %s: %s", file.c_str(), std::strerror(errno));
        }
    }
}
