// Page texts of the music commands that reach file names, folders and
// counts. Whatever the text: an accepted song hash is 1 to 64 hexadecimal
// digits, an accepted extension holds no separator or dot, a deletable path
// (taken relative to a folder that holds the allowed ones) lies
// strictly inside one of the allowed folders (links in its parents
// resolved, a link out of them included) and keeps no ".." step, and a page
// of a list stays within the list.
#include "shell/commands/MusicCmdParams.h"

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

void Require(bool condition) {
    if (!condition) __builtin_trap();
}

std::vector<fs::path>& roots() {
    static std::vector<fs::path> folders;
    return folders;
}

// The folder that holds the allowed ones; texts are taken relative to it.
fs::path& base() {
    static fs::path folder;
    return folder;
}

bool startsWithFolder(const fs::path& path, const fs::path& folder) {
    const std::string text = path.string();
    const std::string prefix = folder.string() + "/";
    return text.size() > prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // A music folder with a link out of it, and a cache folder.
    char pattern[] = "/tmp/plimo-music-params-fuzz-XXXXXX";
    Require(::mkdtemp(pattern) != nullptr);
    const fs::path root = fs::canonical(pattern);
    fs::create_directories(root / "music" / "2");
    fs::create_directories(root / "cache" / "Songs");
    fs::create_directories(root / "outside");
    fs::create_directory_symlink(root / "outside", root / "music" / "out");
    roots() = {root / "music", root / "cache"};
    base() = root;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);

    if (const auto hash = songHashWithKey(plat::Value{{"hash", text}}, "hash")) {
        Require(!hash->empty() && hash->size() <= 64);
        for (const char c : *hash) Require(std::isxdigit(static_cast<unsigned char>(c)));
    }
    if (isExtName(text)) Require(text.find_first_of("/.\\") == std::string::npos && !text.empty());

    if (text.find('\0') == std::string::npos) {
        if (const auto entry = deletablePathInside(base() / text, roots())) {
            bool inside = false;
            for (const auto& folder : roots()) inside = inside || startsWithFolder(*entry, folder);
            Require(inside);
            for (const auto& step : *entry) Require(step != "..");
            const fs::path parent = fs::weakly_canonical(entry->parent_path());
            Require(parent == entry->parent_path());
        }
    }

    if (size >= 18) {
        std::int64_t pageNumber = 0;
        std::int64_t pageSize = 0;
        std::uint16_t total = 0;
        std::memcpy(&pageNumber, data, sizeof pageNumber);
        std::memcpy(&pageSize, data + 8, sizeof pageSize);
        std::memcpy(&total, data + 16, sizeof total);
        const PageRange range = pageRangeOf(pageNumber, pageSize, total);
        Require(range.count == 0 || range.begin + range.count <= total);
        Require(range.count <= static_cast<std::uint64_t>(pageSize < 0 ? 0 : pageSize));
    }
    return 0;
}
