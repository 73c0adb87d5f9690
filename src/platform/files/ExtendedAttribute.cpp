/*
 * Wraps the Linux xattr calls and turns a failing errno into an Error whose description is the
 * system's text for that code. Reading asks for the size first and then fetches the bytes, in a
 * loop because another process may change the attribute in between.
 */
#include "platform/files/ExtendedAttribute.h"

#include <cerrno>
#include <cstring>
#include <sys/xattr.h>

namespace plat {

namespace {

Error extendedAttributeError(int code) {
    return Error(kExtendedAttributeErrorDomain, code, Value{{Error::kLocalizedDescriptionKey, std::strerror(code)}});
}

}  // namespace

std::optional<Error> setExtendedAttribute(const std::filesystem::path& path, const std::string& name,
                                          std::string_view value) {
    if (::setxattr(path.c_str(), name.c_str(), value.data(), value.size(), 0) != 0) {
        return extendedAttributeError(errno);
    }
    return std::nullopt;
}

ExtendedAttributeValue getExtendedAttribute(const std::filesystem::path& path, const std::string& name) {
    // The size can change between the two calls; try again when it grew.
    for (;;) {
        // A zero-sized buffer makes the call report the attribute's length without copying
        // anything.
        const ssize_t size = ::getxattr(path.c_str(), name.c_str(), nullptr, 0);
        if (size < 0) return {std::nullopt, extendedAttributeError(errno)};
        std::string value(static_cast<std::size_t>(size), '\0');
        const ssize_t read = ::getxattr(path.c_str(), name.c_str(), value.data(), value.size());
        if (read >= 0) {
            // The attribute may have shrunk since the size was asked: with 10 bytes announced and
            // 6 read, the last 4 filler bytes are cut off.
            value.resize(static_cast<std::size_t>(read));
            return {std::move(value), std::nullopt};
        }
        // ERANGE means the value no longer fits the buffer, so the size is asked again; other
        // errors end the loop.
        if (errno != ERANGE) return {std::nullopt, extendedAttributeError(errno)};
    }
}

}  // namespace plat
