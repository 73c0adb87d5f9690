/*
 * Sets a damaged file aside under a time-stamped name and then prunes the older copies of it. The
 * names carry the order: the stamp has fixed-width fields from year to millisecond, so sorting
 * paths sorts by age.
 */
#include "platform/files/UnreadableFile.h"

#include "platform/files/RenameNoReplace.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>

namespace plat {
namespace {

constexpr std::string_view kInfix = ".unreadable-";

// Milliseconds in the name, so copies from one second stay apart and the
// names sort in the order they were made.
std::string utcStamp() {
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm utc{};
    ::gmtime_r(&seconds, &utc);
    char text[32];
    const std::size_t length = std::strftime(text, sizeof text, "%Y%m%dT%H%M%S", &utc);
    // Zero-padded to three digits, so 42 ms becomes ".042Z" and sorts before ".100Z".
    std::snprintf(text + length, sizeof text - length, ".%03dZ", static_cast<int>(millis));
    return text;
}

}  // namespace

std::vector<std::filesystem::path> unreadableCopiesOf(const std::filesystem::path& file) {
    // For "settings.plist" the prefix is "settings.plist.unreadable-", so copies of other files in
    // the folder are left out.
    const std::string prefix = file.filename().string() + std::string(kInfix);
    std::vector<std::filesystem::path> copies;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(file.parent_path(), ec)) {
        if (entry.path().filename().string().starts_with(prefix)) copies.push_back(entry.path());
    }
    std::sort(copies.begin(), copies.end());
    return copies;
}

std::string keepUnreadableFile(const std::filesystem::path& file, std::string_view why) {
    std::string line = file.string() + " is unreadable (" + std::string(why) + ")";
    const auto kept = renameToUnusedName(file, file.string() + std::string(kInfix) + utcStamp());
    // Returning here leaves the earlier copies unpruned when no new one was made.
    if (kept.error) return line + "; it could not be moved aside: " + kept.error.message();

    auto copies = unreadableCopiesOf(file);
    std::error_code ignored;
    // The new copy is already in the list, so with five kept and six found the oldest goes. The
    // list shrinks even if a removal fails, which guarantees that the loop ends.
    while (copies.size() > kKeptUnreadableCopies) {
        std::filesystem::remove(copies.front(), ignored);
        copies.erase(copies.begin());
    }
    return line + "; its bytes are kept in " + kept.path.string() + ", and the defaults are used";
}

}  // namespace plat
