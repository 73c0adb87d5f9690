/*
 * Checks what a page sends before it serves as a file name, a quality, a list range or a path to
 * delete. Refusal shows in the return value: nothing, false or an empty range. deletablePathInside
 * resolves the path on disk and leaves the final test to isStrictlyInside, which compares
 * components without touching the disk.
 */
#include "shell/commands/MusicCmdParams.h"

#include "foundation/ChangeObject.h"
#include "shell/commands/CharacterClasses.h"

#include <algorithm>
#include <limits>

namespace fs = std::filesystem;

bool isStrictlyInside(const fs::path& path, const fs::path& root) {
    auto p = path.begin();
    for (auto r = root.begin(); r != root.end(); ++r, ++p) {
        // A trailing separator shows as an empty last component.
        if (r->empty() && std::next(r) == root.end()) break;
        // Whole components are compared, so /a/bc is not inside /a/b although its text starts the
        // same.
        if (p == path.end() || *p != *r) return false;
    }
    return p != path.end() && !p->empty();
}

std::optional<std::string> songHashWithKey(const plat::Value& params, std::string_view key) {
    std::optional<std::string> hash;
    stringWithKey(params, key, &hash);
    if (!hash || hash->empty() || hash->size() > 64 || !std::all_of(hash->begin(), hash->end(), isHexDigit)) {
        return std::nullopt;
    }
    return hash;
}

bool isExtName(std::string_view ext) {
    return !ext.empty() && ext.size() <= 10 && std::all_of(ext.begin(), ext.end(), isAsciiAlnum);
}

std::uint64_t qualityTypeOf(bool isCloud, const std::optional<std::string>& quality) {
    if (isCloud) return 5;
    if (quality && quality->starts_with('s')) return 4;
    if (quality && quality->starts_with('h')) return 3;
    return 2;
}

PageRange pageRangeOf(std::int64_t pageNumber, std::int64_t pageSize, std::size_t total) {
    if (pageNumber < 1 || pageSize < 1) return {};
    // (pageNumber - 1) * pageSize without overflow: a start past every list
    // is past this one.
    const auto pagesBefore = static_cast<std::uint64_t>(pageNumber - 1);
    const auto size = static_cast<std::uint64_t>(pageSize);
    // Dividing first keeps the product below from wrapping. With size 20, page 3 has 2 pages
    // before it and begins at 40.
    if (pagesBefore > std::numeric_limits<std::uint64_t>::max() / size) return {};
    const std::uint64_t begin = pagesBefore * size;
    if (begin >= total) return {};
    return {static_cast<std::size_t>(begin), static_cast<std::size_t>(std::min<std::uint64_t>(size, total - begin))};
}

std::optional<fs::path> deletablePathInside(const fs::path& path, const std::vector<fs::path>& roots) {
    if (path.empty()) return std::nullopt;
    std::error_code error;
    fs::path normal = fs::absolute(path, error).lexically_normal();
    if (error) return std::nullopt;
    // "/m/a/" normalizes to a path with an empty last component; dropping it makes "a" the entry's
    // name.
    if (normal.filename().empty()) normal = normal.parent_path();
    if (normal.filename().empty() || normal.filename() == "..") return std::nullopt;
    // With the parent resolved before the test, an entry reached through a linked folder is judged
    // by where that folder really lies.
    const fs::path parent = fs::weakly_canonical(normal.parent_path(), error);
    if (error) return std::nullopt;
    fs::path entry = parent / normal.filename();
    for (const auto& root : roots) {
        const fs::path resolvedRoot = fs::weakly_canonical(root, error);
        if (!error && isStrictlyInside(entry, resolvedRoot)) return entry;
    }
    return std::nullopt;
}
