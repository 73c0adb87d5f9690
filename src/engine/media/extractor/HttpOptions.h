#pragma once

#include <string>

struct AVDictionary;

namespace PlimoPlayer {

/// Per-open settings for the media library's http requests (playlists and
/// segments of a streamed input): one extra request header line
/// ("Name: value") and a proxy url. Empty fields are not used.
struct HttpOptions {
    std::string header;
    std::string proxy;

    /// False when a field holds a line break or another control character
    /// (a tab excepted),
    /// which would let the text add request lines of its own.
    bool isValid() const;
    bool isEmpty() const { return header.empty() && proxy.empty(); }
    /// Puts the fields into the options of one http open.
    void addTo(AVDictionary** options) const;
};

}  // namespace PlimoPlayer
