// Side files come from disk, where a crash, another program or a bad sector
// may have left anything. Whatever the bytes, a record read back has a
// positive size and only ranges inside it; anything else reads as none.
#include "engine/download/stream/InfoFile.h"

#include <cstdint>
#include <vector>

namespace {

void Require(bool condition) {
    if (!condition) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<engine::ByteRange> ranges{{1, 1}};
    std::int64_t recorded = 0;
    const bool read = engine::InfoFile::Parse(std::vector<std::uint8_t>(data, data + size), ranges, recorded);
    if (!read) {
        Require(ranges.empty() && recorded == -1);
        return 0;
    }
    Require(recorded > 0);
    for (const engine::ByteRange& range : ranges) {
        Require(range.offset >= 0 && range.length > 0 && range.length <= recorded - range.offset);
    }
    return 0;
}
