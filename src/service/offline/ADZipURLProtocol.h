#pragma once

#include "platform/web/UrlProtocolRegistry.h"
#include "service/offline/PackageData.h"
#include "service/offline/ShareMemoryData.h"

#include <optional>
#include <string>

/// Serves "adzip" URLs from the offline page packages: the URL's path names
/// a file of the package in use, whatever the host. Names are only looked up
/// in the package's index; no path on disk is ever made from them.
///
/// Threads: any, several requests at once.
class ADZipURLProtocol final : public plat::UrlProtocolClass {
public:
    /// The name the class is registered under.
    static constexpr const char* kClassName = "ADZipURLProtocol";

    explicit ADZipURLProtocol(ShareMemoryData& packages = ShareMemoryData::shared()) : packages_(packages) {}

    /// Offers the class to the URL protocols by its name.
    static void registerBuilder();
    static std::string protocolName() { return "adzip"; }

    /// True exactly for the scheme "adzip".
    bool canInitWithRequest(const std::string& url) const override;
    /// The file's bytes with the MIME type of its extension, or the Cocoa
    /// error 4 (no such file).
    void startLoading(const std::string& url, plat::SchemeAnswer answer) const override;

    /// The file a request asks for, choosing the package in use when none
    /// is yet; nothing (logged) when there is none.
    std::optional<PackageRead> initWithRequest(const std::string& url) const;
    /// The package file name a URL asks for: its decoded path without one
    /// leading "/".
    static std::string fileNameOfURL(const std::string& url);

private:
    ShareMemoryData& packages_;
};
