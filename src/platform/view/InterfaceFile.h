#pragma once

#include "platform/geometry/Geometry.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace plat {

/// One view of an interface file.
struct InterfaceItem {
    std::string className;
    Rect frame;
    /// 0 for a top-level object; n + 1 for a subview of the nearest item
    /// above it at depth n.
    int depth = 0;
};

/// Reads an interface file ("Name.view" in the resource folder): plain
/// UTF-8 text, one view per line,
///
///     ClassName x y width height
///
/// fields apart by spaces, numbers in decimal (width and height not
/// negative). Blank lines and lines whose first non-space character is '#'
/// are skipped. A line indented two spaces deeper than the item above it is
/// a subview of that item; a line at depth 0 is a top-level object; tabs are
/// not indentation. Example:
///
///     # the left seek hint
///     SeekHintLeftView 0 0 120 40
///       View 8 8 24 24
///
/// Nothing, with the first fault as "line N: why" in `error`, for text that
/// breaks any of this.
std::optional<std::vector<InterfaceItem>> parseInterfaceFile(std::string_view text, std::string* error = nullptr);

}  // namespace plat
