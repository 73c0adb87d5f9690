#pragma once

#include <string>

namespace engine {

/// Whether a download whose file has `extension` (leading dots allowed) may
/// take a body of `contentType`: audio files and packages refuse text and
/// image bodies, which are error pages or captive-portal answers in
/// disguise. An extension the rule does not list accepts everything.
bool IsContentTypeAccepted(const std::string& extension, const std::string& contentType);

}  // namespace engine
