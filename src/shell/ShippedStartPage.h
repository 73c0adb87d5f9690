#pragma once

#include <string>

/// Until the offline page packages are in place, the program ships its
/// start page as the bundle resource "index.html" and serves it under the
/// "adzip" scheme at the start page's address. Nothing else is served: the
/// URL never names a file, so no page can reach beyond the one resource.
///
/// Thread contract: any.
void registerShippedStartPage();

/// The start page's address, without a scheme: the service's page host
/// followed by "/index.html".
std::string startPageAddress();
