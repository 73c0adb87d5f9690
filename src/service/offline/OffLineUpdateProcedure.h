#pragma once

#include "platform/value/Value.h"
#include "service/offline/PackageLimits.h"

#include <cstdint>
#include <string>

/// The offline-package check: asks the service for the current package and,
/// when the one in use on disk is not it, downloads and stores it for the
/// next start. The page hears -1 when its package is current, 1 with
/// progress while downloading and 0 when the download failed.
///
/// Both the check and the package take https addresses only: the package is
/// page script with bridge access, and its MD5 comes from the same reply.
///
/// Threads: any; the work runs on the URL sessions' queues.
class OffLineUpdateProcedure {
public:
    /// The address is the network option "NetworkOptionPackageUrl".
    static void run();
    /// Downloads `url` and, when its MD5 is `hash` (lower-case) and it is
    /// within `limits`, replaces the stored package with it under `version`.
    /// A body over the limits is refused (logged, and the page hears 0) and
    /// the stored package stays.
    static void downloadPackage(const std::string& url, const std::string& hash, std::int64_t version,
                                const PackageLimits& limits = {});

private:
    static void handleCheckReply(const plat::Value& reply);
};
