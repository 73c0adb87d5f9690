/*
 * Turns single POSIX calls into true/false answers and builds folder creation on them, beside path
 * helpers that work on the text alone. CreateDirectories joins the two: it climbs with
 * GetParentPath until PathExists succeeds, then makes the folders it passed in reverse order.
 */
#include "engine/net/common/FileSystem.h"

#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <cstdio>
#include <vector>

namespace common {

bool DeleteFile(const std::string& path) { return ::unlink(path.c_str()) == 0; }

bool PathExists(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

bool MakeDirectory(const std::string& path) { return ::mkdir(path.c_str(), 0775) == 0; }

bool RemoveDirectory(const std::string& path) { return ::rmdir(path.c_str()) == 0; }

bool TouchFile(const std::string& path) { return ::utime(path.c_str(), nullptr) == 0; }

bool RenameFile(const std::string& from, const std::string& to) { return std::rename(from.c_str(), to.c_str()) == 0; }

namespace {

void DropTrailingSlashes(std::string& path, std::size_t keep) {
    while (path.size() > keep && path.back() == '/') path.pop_back();
}

}  // namespace

bool CreateDirectories(const std::string& path) {
    if (PathExists(path)) return true;
    std::vector<std::string> missing;
    std::string current = path;
    // With only /a present, /a/b/c collects /a/b/c and then /a/b, and stops at /a.
    while (true) {
        // GetParentPath leaves a trailing slash; removing it also turns the root into an empty
        // string, which ends the climb.
        DropTrailingSlashes(current, 0);
        if (current.empty() || PathExists(current)) break;
        missing.push_back(current);
        const std::string parent = GetParentPath(current);
        if (parent.empty() || parent == current) break;
        current = parent;
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        if (!MakeDirectory(*it)) return false;
    }
    // An empty path gets here with nothing collected and yields false.
    return PathExists(path);
}

std::string GetParentPath(const std::string& path) {
    if (path.empty() || (path.size() >= 2 && path[0] == '\\' && path[1] == '\\')) return {};
    std::string trimmed = path;
    // One character stays, so that / still has a slash to find.
    DropTrailingSlashes(trimmed, 1);
    std::size_t slash = trimmed.rfind('/');
    if (slash == std::string::npos) return {};
    while (slash > 0 && trimmed[slash - 1] == '/') --slash;
    return trimmed.substr(0, slash + 1);
}

std::string GetExtension(const std::string& path) {
    // A slash or colon after the last dot wins, so a.b/c has no extension.
    const std::size_t last = path.find_last_of(".:/");
    if (last == std::string::npos || path[last] != '.') return {};
    return path.substr(last);
}

bool IsLosslessFile(const std::string& path) {
    const std::string extension = GetExtension(path);
    for (const char* lossless : {".APE", ".FLAC", ".FLA"}) {
        if (::strcasecmp(extension.c_str(), lossless) == 0) return true;
    }
    return false;
}

}  // namespace common
