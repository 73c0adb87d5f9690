/*
 * Measures how deeply a property list nests without building any values from it. checkNesting
 * picks a walk by the leading bytes. The XML walk is a single pass over the tags with a running
 * depth. The binary walk reads the trailer, then follows references from the top object with its
 * own stack instead of recursion, so deep input cannot exhaust the thread's stack here either.
 * Both stop at the first finding that settles the answer.
 */
#include "platform/value/PropertyListNesting.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace plat::plist {
namespace {

// Tag names are not matched against each other, so malformed XML can still give Fits, and Damaged
// is never returned from here. Text that ends inside a tag or comment moves `at` to the end, which
// finishes the loop.
NestingCheck checkXml(std::string_view text, std::size_t limit) {
    std::size_t depth = 0;
    std::size_t at = 0;
    const auto skipPast = [&](std::string_view end) {
        const std::size_t found = text.find(end, at);
        at = found == std::string_view::npos ? text.size() : found + end.size();
    };
    while ((at = text.find('<', at)) != std::string_view::npos) {
        const std::string_view rest = text.substr(at);
        // Comments and CDATA must be tested before the general "<!" case, which would match them
        // too and stop at the first '>' inside their text.
        if (rest.starts_with("<!--")) skipPast("-->");
        else if (rest.starts_with("<![CDATA[")) skipPast("]]>");
        else if (rest.starts_with("<?")) skipPast("?>");
        else if (rest.starts_with("<!")) skipPast(">");
        else if (rest.starts_with("</")) {
            // A stray closing tag at depth 0 is ignored, because the unsigned depth would wrap to
            // a huge number.
            if (depth > 0) --depth;
            skipPast(">");
        } else {
            skipPast(">");
            // `at` now stands just behind the '>', so a slash two characters back marks an element
            // that closes itself and adds no depth. With a limit of 512, the 515th element open at
            // once gives TooDeep.
            const bool selfClosing = at >= 2 && at <= text.size() && text[at - 1] == '>' && text[at - 2] == '/';
            if (!selfClosing && ++depth > limit + 2) return NestingCheck::TooDeep;
        }
    }
    return NestingCheck::Fits;
}

class BinaryWalk {
public:
    explicit BinaryWalk(std::string_view data) : data_(data) {}

    NestingCheck run(std::size_t limit) {
        constexpr std::size_t kTrailer = 32;
        if (data_.size() < 8 + kTrailer) return NestingCheck::Damaged;
        const std::size_t trailer = data_.size() - kTrailer;
        offsetSize_ = byteAt(trailer + 6);
        refSize_ = byteAt(trailer + 7);
        const auto count = number(trailer + 8, 8);
        const auto top = number(trailer + 16, 8);
        const auto table = number(trailer + 24, 8);
        // The size tests come first because the last test divides by offsetSize_. Dividing instead
        // of multiplying avoids overflow, and it also bounds the object count by the data's size
        // before visited_ is allocated from it.
        if (offsetSize_ < 1 || offsetSize_ > 8 || refSize_ < 1 || refSize_ > 8 || !count || !top || !table ||
            *top >= *count || *table > trailer || (trailer - *table) / offsetSize_ < *count) {
            return NestingCheck::Damaged;
        }
        table_ = static_cast<std::size_t>(*table);
        visited_.assign(static_cast<std::size_t>(*count), false);

        std::vector<std::pair<std::uint64_t, std::size_t>> pending{{*top, 0}};  // object, its depth
        while (!pending.empty()) {
            const auto [object, depth] = pending.back();
            pending.pop_back();
            const auto children = containerChildren(object);
            if (!children) return NestingCheck::Damaged;
            if (!children->isContainer) continue;
            // Leaves have already been passed over, so only a second reference to a container ends
            // here. This also stops cycles, and it limits the walk to expanding each container
            // once.
            if (visited_[object]) return NestingCheck::Damaged;
            visited_[object] = true;
            // The top container has depth 0, so with a limit of 2 a container at depth 1 passes
            // and one at depth 2 is too deep.
            if (depth + 1 > limit) return NestingCheck::TooDeep;
            for (std::uint64_t i = 0; i < children->refs; ++i) {
                const auto child = number(children->first + i * refSize_, refSize_);
                // Checked before the child is stacked, since visited_ and the offset table are
                // later indexed with it unchecked.
                if (!child || *child >= visited_.size()) return NestingCheck::Damaged;
                // A dictionary lists all its key references before its value references, so the
                // first `keys` of them are the keys.
                if (i < children->keys && keyHoldsNul(*child)) return NestingCheck::Damaged;
                pending.emplace_back(*child, depth + 1);
            }
        }
        return NestingCheck::Fits;
    }

private:
    struct Children {
        bool isContainer = false;
        std::size_t first = 0;   // where the references start
        std::uint64_t refs = 0;  // how many
        std::uint64_t keys = 0;  // how many of them name dictionary keys
    };

    struct Header {
        std::uint8_t kind = 0;    // the marker's high half
        std::uint64_t count = 0;  // elements, bytes or UTF-16 units
        std::size_t body = 0;     // where they start
    };

    std::uint8_t byteAt(std::size_t at) const { return static_cast<std::uint8_t>(data_[at]); }

    // Reads a big-endian number of up to 8 bytes: 01 02 gives 258. The bounds test subtracts
    // rather than adds, so a huge `at` cannot overflow it.
    std::optional<std::uint64_t> number(std::uint64_t at, std::size_t size) const {
        if (at > data_.size() || data_.size() - at < size) return std::nullopt;
        std::uint64_t n = 0;
        for (std::size_t i = 0; i < size; ++i) n = (n << 8) | byteAt(static_cast<std::size_t>(at) + i);
        return n;
    }

    // An object's kind and count; nothing when it lies outside the data.
    // The count is only read for kinds that have one.
    std::optional<Header> header(std::uint64_t object) const {
        const auto offset = number(table_ + object * offsetSize_, offsetSize_);
        if (!offset || *offset >= data_.size()) return std::nullopt;
        std::size_t at = static_cast<std::size_t>(*offset);
        const std::uint8_t marker = byteAt(at++);
        Header header{static_cast<std::uint8_t>(marker >> 4), marker & 0x0Fu, at};
        const bool counted = (header.kind >= 0x4 && header.kind <= 0x6) || (header.kind >= 0xA && header.kind <= 0xD);
        if (!counted || header.count != 0x0F) return header;
        // A low half of 0xF means the real count follows as an integer object, whose own low half
        // is the power of two of its byte length. AF 10 14 is an array of 20: 0x10 announces one
        // byte, and 0x14 is 20.
        if (at >= data_.size() || (byteAt(at) >> 4) != 0x1) return std::nullopt;
        const std::size_t size = std::size_t{1} << (byteAt(at) & 0x0F);
        const auto n = size <= 8 ? number(at + 1, size) : std::nullopt;
        // Keeping the count within the data's size also keeps the doubling for dictionaries in
        // containerChildren from overflowing.
        if (!n || *n > data_.size()) return std::nullopt;
        header.count = *n;
        header.body = at + 1 + size;
        return header;
    }

    // The references an object holds: only arrays, sets and dictionaries
    // hold any; nothing when the object lies outside the data.
    std::optional<Children> containerChildren(std::uint64_t object) const {
        const auto found = header(object);
        if (!found) return std::nullopt;
        const auto [kind, count, at] = *found;
        if (kind != 0xA && kind != 0xB && kind != 0xC && kind != 0xD) return Children{};
        const std::uint64_t refs = kind == 0xD ? count * 2 : count;
        if ((data_.size() - at) / refSize_ < refs) return std::nullopt;
        return Children{true, at, refs, kind == 0xD ? count : 0};
    }

    // The library asserts that a key's text has no NUL in it, so a key
    // holding one must not reach it.
    bool keyHoldsNul(std::uint64_t object) const {
        const auto found = header(object);
        // An unreadable key answers false here without being lost: run stacks the keys as well,
        // and reports Damaged when it reaches one.
        if (!found || (found->kind != 0x5 && found->kind != 0x6) || found->body > data_.size()) return false;
        const std::size_t unit = found->kind == 0x6 ? 2 : 1;
        const std::string_view text =
            data_.substr(found->body, std::min<std::uint64_t>(found->count, data_.size()) * unit);
        // In UTF-16 both bytes of a unit must be zero, so 00 41, the letter A, is no NUL. With
        // one-byte units the two tests look at the same byte.
        for (std::size_t at = 0; at + unit <= text.size(); at += unit) {
            if (text[at] == '\0' && text[at + unit - 1] == '\0') return true;
        }
        return false;
    }

    const std::string_view data_;
    std::size_t offsetSize_ = 0;
    std::size_t refSize_ = 0;
    std::size_t table_ = 0;
    std::vector<bool> visited_;
};

}  // namespace

NestingCheck checkNesting(std::string_view data, std::size_t limit) {
    if (data.starts_with("bplist")) return BinaryWalk(data).run(limit);
    return checkXml(data, limit);
}

}  // namespace plat::plist
