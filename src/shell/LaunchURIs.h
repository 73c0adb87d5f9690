#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace plat {
class Application;
}

/// The program's own URL scheme, which its desktop entry registers.
inline constexpr const char* kOwnURLScheme = "plimo";

/// Where one URI of a start goes.
struct LaunchTarget {
    enum class Kind {
        /// A local file: the "open files" road.
        File,
        /// An "http", "https" or own-scheme URL: the URL-event road.
        URL,
        /// Anything else; never opened.
        Refused,
    };
    Kind kind = Kind::Refused;
    /// The file's path or the URL.
    std::string value;
};

LaunchTarget launchTarget(const std::string& uri);

/// The URIs that the command-line arguments name, relative paths taken from
/// `folder`; nothing for an option or a URI the program does not open, with
/// the reason in `why`.
std::optional<std::vector<std::string>> launchURIs(const std::vector<std::string>& arguments,
                                                   const std::filesystem::path& folder, std::string& why);

/// What a later start handed over: files go to the delegate as opened with
/// the application, URLs as URL events; with none, the main window comes
/// back as after a click on the dock icon. Main thread.
void openHandedOver(const std::vector<std::string>& uris, plat::Application& application);
