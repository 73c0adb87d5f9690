/*
 * Joins the property list parser and serializer to whole-file reads and atomic writes; a value
 * that cannot be serialized fails before the existing file is touched.
 */
#include "platform/files/PropertyListFile.h"

#include "platform/files/AtomicFile.h"

namespace plat::plist {

std::optional<Value> readFile(const std::filesystem::path& path) {
    const auto data = readWholeFile(path);
    if (!data) return std::nullopt;
    return parse(*data);
}

bool writeFile(const std::filesystem::path& path, const Value& value, Format format) {
    const auto data = serialize(value, format);
    return data && writeFileAtomically(path, *data);
}

}  // namespace plat::plist
