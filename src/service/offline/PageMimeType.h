#pragma once

#include <string>
#include <string_view>

/// The MIME type of a page file by its extension, in any letter case;
/// "application/octet-stream" for an extension not known here.
std::string pageMimeType(std::string_view fileName);
