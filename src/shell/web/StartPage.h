#pragma once

#include <string>

/// The start page's address, without a scheme: the service's page host
/// followed by "/index.html". The page comes from the offline page package
/// under the "adzip" scheme.
std::string startPageAddress();
