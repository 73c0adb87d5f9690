#pragma once

#include "lyrics/draw/DrawInfo.h"

#include <cstdint>
#include <memory>
#include <vector>

class VirtualDraw;

/// A draw object bound to a record's key for the span of one taking from
/// the free list; `binding` tells two such spans apart.
struct DrawBinding {
    DrawKey key;
    std::shared_ptr<VirtualDraw> draw;
    std::uint64_t binding = 0;
};

/// Draw objects by record key. A pass binds a few dozen at most, so a flat
/// list searched in order is quick, and it keeps its capacity: filling it
/// again in a warm pass allocates nothing.
class DrawBindings {
public:
    DrawBinding* find(const DrawKey& key);
    /// The draw object bound under the tag with that binding, if any.
    const DrawBinding* findBound(std::int64_t tag, const VirtualDraw& draw, std::uint64_t binding) const;
    /// Removes the entry of `key` into `out`; false when there is none.
    bool take(const DrawKey& key, DrawBinding& out);
    void add(DrawBinding entry) { entries_.push_back(std::move(entry)); }
    const DrawBinding& back() const { return entries_.back(); }
    void clear() { entries_.clear(); }
    void swap(DrawBindings& other) noexcept { entries_.swap(other.entries_); }

    std::vector<DrawBinding>::iterator begin() { return entries_.begin(); }
    std::vector<DrawBinding>::iterator end() { return entries_.end(); }
    std::size_t size() const { return entries_.size(); }

private:
    std::vector<DrawBinding> entries_;
};
