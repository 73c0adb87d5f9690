/*
 * Stores which byte ranges of a partly downloaded file are on disk, together with the file's full
 * size, in a small checksummed side file. Write thins the ranges, builds the image in memory, and
 * replaces the side file through a temporary one. Read loads the image and hands it to Parse,
 * which accepts two layouts and tells them apart by the form of the checksum. Reading fails as a
 * whole on a bad length, checksum or size, but a single bad range is just skipped.
 */
#include "engine/download/stream/InfoFile.h"

#include "engine/net/common/ByteBuffer.h"
#include "engine/net/common/File.h"
#include "engine/net/common/FileSystem.h"
#include "engine/net/common/FrameCheck.h"

#include <algorithm>
#include <cstring>

namespace engine {

namespace {

constexpr std::uint32_t kCheckPlaceholder = 0xABABCDCD;
constexpr std::int64_t kMinFileLength = 8;
// Check field, reserved field and 64-bit size: 4 + 4 + 8 bytes.
constexpr std::int64_t kMinCurrentLength = 16;
constexpr std::int64_t kMaxFileLength = 0x40000;
// An offset in the data file, unlike the equal limit above, which bounds the info file itself.
constexpr std::int64_t kAlwaysKeptBelow = 0x40000;
constexpr std::int64_t kHeaderLength = 16;
constexpr std::int64_t kRangeLength = 16;
// The most ranges a file that `Read` accepts can hold.
constexpr std::size_t kMaxRanges = (kMaxFileLength - kHeaderLength) / kRangeLength;

// The CRC-32 register of the image with the placeholder in the check field.
std::uint32_t CheckRegister(std::vector<std::uint8_t>& image) {
    // Overwrites the check field, so a reader must copy the stored value out first.
    std::memcpy(image.data(), &kCheckPlaceholder, 4);
    return common::Crc32(image.data(), static_cast<std::int32_t>(image.size()));
}

template <class Field>
Field ReadField(common::ByteBuffer& reader) {
    Field value{};
    reader.Read(&value, sizeof value);
    return value;
}

template <class Field>
void ReadRanges(common::ByteBuffer& reader, std::int64_t size, std::vector<ByteRange>& ranges) {
    // Stops when less than a whole pair is left, so stray bytes at the end are ignored.
    while (reader.GetSize() - reader.GetPosition() >= static_cast<std::int32_t>(2 * sizeof(Field))) {
        const std::int64_t start = ReadField<Field>(reader);
        const std::int64_t end = ReadField<Field>(reader);
        // With a size of 100, the pair 10 and 30 becomes offset 10, length 20, while 90 and 120 is
        // dropped for passing the end. Empty and reversed pairs are dropped too.
        if (start >= 0 && start < end && end <= size) ranges.push_back({start, end - start});
    }
}

}  // namespace

InfoFile::InfoFile(const std::string& dataPath, const std::string& suffix) : secondPath_(dataPath + suffix) {
    // For "/d/a.mp3" and the suffix ".x", the first path is "/d/info_a.mp3.x" and the second
    // "/d/a.mp3.x". Write uses only the first; the second is still read and removed.
    const std::size_t slash = dataPath.rfind('/');
    firstPath_ = slash == std::string::npos
                     ? "info_" + dataPath + suffix
                     : dataPath.substr(0, slash + 1) + "info_" + dataPath.substr(slash + 1) + suffix;
}

bool InfoFile::Read(std::vector<ByteRange>& ranges, std::int64_t& size) const {
    ranges.clear();
    size = -1;
    const std::string& path =
        !common::PathExists(firstPath_) && common::PathExists(secondPath_) ? secondPath_ : firstPath_;
    common::File file(path, true, false);
    if (!file.IsOpen()) return false;
    const std::int64_t length = file.GetSize();
    if (length < kMinFileLength || length > kMaxFileLength) return false;
    std::vector<std::uint8_t> image(static_cast<std::size_t>(length));
    if (file.Read(image.data(), static_cast<std::int32_t>(length)) != length) return false;
    return Parse(image, ranges, size);
}

bool InfoFile::Parse(std::vector<std::uint8_t> image, std::vector<ByteRange>& ranges, std::int64_t& size) {
    ranges.clear();
    size = -1;
    const auto length = static_cast<std::int64_t>(image.size());
    if (length < kMinFileLength || length > kMaxFileLength) return false;

    std::uint32_t stored;
    std::memcpy(&stored, image.data(), 4);
    const std::uint32_t reg = CheckRegister(image);
    // One checksum pass serves both layouts: the current one stores the complement of the
    // register, the other the register itself.
    const bool current = stored == ~reg;
    if (!current && stored != reg) return false;
    if (current && length < kMinCurrentLength) return false;

    common::ByteBuffer reader;
    reader.InitReader(image.data(), static_cast<std::int32_t>(length));
    // The current layout has a reserved field after the check and 64-bit numbers; the other goes
    // straight on to a 32-bit size and 32-bit pairs.
    reader.Skip(current ? 8 : 4);
    const std::int64_t recorded = current ? ReadField<std::int64_t>(reader) : ReadField<std::int32_t>(reader);
    if (recorded <= 0) return false;
    if (current) {
        ReadRanges<std::int64_t>(reader, recorded, ranges);
    } else {
        ReadRanges<std::int32_t>(reader, recorded, ranges);
    }
    // Set last, so a failed parse leaves the size at -1.
    size = recorded;
    return true;
}

std::vector<ByteRange> InfoFile::Thin(const std::vector<ByteRange>& ranges) {
    const std::size_t k = ranges.size();
    // The more fragments, the larger the ones given up: 255 ranges give a threshold of 0, 1000
    // give 3 * 1024 = 3072 bytes, and from 4096 on it stays at 16384.
    const std::int64_t threshold = k < 256 ? 0 : std::min<std::int64_t>(static_cast<std::int64_t>(k / 256), 16) * 1024;
    std::vector<ByteRange> kept;
    kept.reserve(k);
    for (const ByteRange& range : ranges) {
        if (range.length > threshold || range.offset < kAlwaysKeptBelow) kept.push_back(range);
    }
    // The limit is 16383 ranges, since 16 + 16383 * 16 = 262144 bytes, exactly the longest file
    // that Read takes.
    if (kept.size() <= kMaxRanges) return kept;
    // Still more than a readable file holds: the smallest ranges go. A range
    // dropped is only downloaded again; a merged one would claim bytes that
    // are not on disk.
    std::nth_element(kept.begin(), kept.begin() + static_cast<std::ptrdiff_t>(kMaxRanges), kept.end(),
                     [](const ByteRange& a, const ByteRange& b) { return a.length > b.length; });
    kept.resize(kMaxRanges);
    // The selection above leaves the ranges in no useful order, so file order is restored.
    std::sort(kept.begin(), kept.end(), [](const ByteRange& a, const ByteRange& b) { return a.offset < b.offset; });
    return kept;
}

bool InfoFile::Write(const std::vector<ByteRange>& ranges, Sync sync) const {
    const std::vector<ByteRange> kept = Thin(ranges);
    std::vector<std::uint8_t> image(kHeaderLength + kRangeLength * kept.size());
    common::ByteBuffer writer;
    writer.InitWriter(image.data(), static_cast<std::int32_t>(image.size()), 0);
    const std::uint32_t reserved = 0;
    writer.Write(&kCheckPlaceholder, 4);
    writer.Write(&reserved, 4);
    writer.Write(&size_, 8);
    for (const ByteRange& range : kept) {
        // Pairs hold start and end, not length, matching what ReadRanges expects.
        const std::int64_t end = range.offset + range.length;
        writer.Write(&range.offset, 8);
        writer.Write(&end, 8);
    }
    image.resize(static_cast<std::size_t>(writer.GetSize()));
    // The complement marks the image as the current layout for Parse. It goes in last because it
    // covers all the other bytes.
    const std::uint32_t check = ~CheckRegister(image);
    std::memcpy(image.data(), &check, 4);

    const std::string temporary = TemporaryPath();
    common::File file(temporary, false, true);
    const std::int32_t length = static_cast<std::int32_t>(image.size());
    const bool written =
        file.IsOpen() && file.Write(image.data(), length) == length && (sync == Sync::kNo || file.Sync());
    file.Close();
    // The new image takes the real name only after a complete write, so a failed write leaves the
    // previous info file in place.
    if (!written || !common::RenameFile(temporary, firstPath_)) {
        common::DeleteFile(temporary);
        return false;
    }
    return true;
}

void InfoFile::Remove() const {
    common::DeleteFile(firstPath_);
    common::DeleteFile(secondPath_);
    common::DeleteFile(TemporaryPath());
}

void InfoFile::RemoveTemporary() const { common::DeleteFile(TemporaryPath()); }

void InfoFile::RemoveFor(const std::string& dataPath, const std::string& suffix) {
    InfoFile(dataPath, suffix).Remove();
}

}  // namespace engine
