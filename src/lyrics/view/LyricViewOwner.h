#pragma once

#include <string>

/// The window controller that owns a lyric view driver, as the driver sees
/// it: some owners show a lyric differently.
class LyricViewOwner {
public:
    virtual ~LyricViewOwner() = default;
    /// "DesktopViewController" for the desktop lyric window.
    virtual std::string ownerClassName() const = 0;
};
