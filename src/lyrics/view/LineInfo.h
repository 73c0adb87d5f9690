#pragma once

#include <cstdint>

/// What the hint before a line says about it.
enum class LineKind : std::int64_t {
    Ordinary = -1000,
    /// The countdown hint shows before this line.
    AfterHint = -996,
};

/// The line index under which the hint line is measured and drawn.
inline constexpr std::int64_t kHintLine = -996;

/// A key line's index (−1: no line) and its kind.
struct LineInfo {
    std::int64_t line = -1;
    LineKind kind = LineKind::Ordinary;

    friend bool operator==(const LineInfo&, const LineInfo&) = default;
};
