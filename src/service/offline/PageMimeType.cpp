/*
 * Finds a MIME type by searching a small table for the lower-cased extension, so the table's keys
 * must be in lower case.
 */
#include "service/offline/PageMimeType.h"

#include "service/offline/PackageData.h"

#include <array>
#include <utility>

namespace {

constexpr std::array<std::pair<std::string_view, std::string_view>, 10> kTypes{{
    {"html", "text/html"},
    {"js", "text/javascript"},
    {"css", "text/css"},
    {"json", "application/json"},
    {"png", "image/png"},
    {"jpg", "image/jpeg"},
    {"gif", "image/gif"},
    {"svg", "image/svg+xml"},
    {"woff", "font/woff"},
    {"woff2", "font/woff2"},
}};

}  // namespace

std::string pageMimeType(std::string_view fileName) {
    // Only the last path component is searched for a dot, so one in a folder name does not count:
    // "v1.2/readme" gets the default type, "v1.2/app.min.JS" the one for "js".
    const auto slash = fileName.rfind('/');
    const auto base = slash == std::string_view::npos ? fileName : fileName.substr(slash + 1);
    const auto dot = base.rfind('.');
    if (dot != std::string_view::npos) {
        const std::string extension = lowerCasedName(base.substr(dot + 1));
        for (const auto& [known, type] : kTypes) {
            if (extension == known) return std::string(type);
        }
    }
    return "application/octet-stream";
}
