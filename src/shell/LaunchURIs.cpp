/*
 * Decides what the URIs of a start may open, and opens those that another start handed over. Both
 * launchURIs, which checks command-line arguments, and openHandedOver, which acts on finished
 * URIs, ask launchTarget, so the two hold to one rule about what is accepted.
 */
#include "shell/LaunchURIs.h"

#include "foundation/LogHelper.h"
#include "platform/instance/CommandLineURI.h"
#include "platform/net/UrlParse.h"
#include "platform/view/Application.h"

LaunchTarget launchTarget(const std::string& uri) {
    const auto origin = plat::urlOrigin(uri);
    if (!origin) return {};
    if (origin->scheme == "file") {
        // A file URL that yields no path is refused like an unknown scheme, so the File kind
        // always comes with a path.
        if (auto path = plat::fileURLPath(uri)) return {LaunchTarget::Kind::File, std::move(*path)};
        return {};
    }
    if (origin->scheme == "http" || origin->scheme == "https" || origin->scheme == kOwnURLScheme) {
        return {LaunchTarget::Kind::URL, uri};
    }
    return {};
}

// All or nothing: the first bad argument drops the URIs gathered before it, so "a.mp3 -x" gives
// nullopt and "unknown option -x". No arguments give an empty list, which openHandedOver takes as
// a request to bring the window back. A file named "-x" has to be written "./-x" to pass the
// option check.
std::optional<std::vector<std::string>> launchURIs(const std::vector<std::string>& arguments,
                                                   const std::filesystem::path& folder, std::string& why) {
    std::vector<std::string> uris;
    for (const auto& argument : arguments) {
        if (argument.starts_with("-")) {
            why = "unknown option " + argument;
            return std::nullopt;
        }
        auto uri = plat::commandLineURI(argument, folder);
        if (launchTarget(uri).kind == LaunchTarget::Kind::Refused) {
            why = "cannot open " + argument;
            return std::nullopt;
        }
        uris.push_back(std::move(uri));
    }
    return uris;
}

void openHandedOver(const std::vector<std::string>& uris, plat::Application& application) {
    if (uris.empty()) {
        application.reopen(!application.orderedWindows().empty());
        return;
    }
    for (const auto& uri : uris) {
        const auto target = launchTarget(uri);
        switch (target.kind) {
            case LaunchTarget::Kind::File: application.openFile(target.value); break;
            case LaunchTarget::Kind::URL: application.deliverURLEvent(target.value); break;
            // A caller on the bus need not be a start of this program.
            case LaunchTarget::Kind::Refused:
                PLIMO_LOG_ERROR("Main", "handed over, not opened: %s", uri.c_str());
                break;
        }
    }
}
