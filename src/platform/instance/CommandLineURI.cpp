#include "platform/instance/CommandLineURI.h"

#include <glib.h>

#include <system_error>

namespace plat {

std::string commandLineURI(const std::string& argument, const std::filesystem::path& folder) {
    const auto path = (folder / argument).lexically_normal();
    std::error_code error;
    gchar* scheme = g_uri_parse_scheme(argument.c_str());
    const bool uri = scheme && !std::filesystem::exists(path, error);
    g_free(scheme);
    if (uri) return argument;
    gchar* fileURI = g_filename_to_uri(path.c_str(), nullptr, nullptr);
    // Only a relative path fails, and the path is absolute whenever the
    // folder is.
    std::string result = fileURI ? fileURI : argument;
    g_free(fileURI);
    return result;
}

}  // namespace plat
