#pragma once

#include "engine/download/stream/ByteRange.h"

#include <cstdint>
#include <string>
#include <vector>

namespace engine {

/// The information side file beside a data file: the file's total size and
/// its present ranges, so that an interrupted download resumes from what is
/// on disk.
///
/// Names, for the data file F/abc.mp3 and the suffix ".info":
///   F/info_abc.mp3.info  written and read;
///   F/abc.mp3.info       read only, when the first is missing.
/// A data path without "/" gives "info_" + path + suffix in the current folder.
///
/// Current layout (little-endian, offsets in bytes):
///   0          u32  check: the complement of the CRC-32 register (start
///                   0xFFFFFFFF, reflected 0xEDB88320) of the whole file,
///                   computed while these four bytes hold 0xABABCDCD; i.e. the
///                   standard CRC-32 of that image
///   4          u32  reserved, written 0, not read
///   8          i64  file size, > 0
///   16 + 16i   i64  start of range i
///   24 + 16i   i64  end of range i (exclusive)
/// Older layout (read only; the check is the register itself, not its
/// complement):
///   0          u32  check
///   4          i32  file size, > 0
///   8 + 8i     i32  start of range i
///   12 + 8i    i32  end of range i (exclusive)
///
/// A file is accepted only with 8..262144 bytes (16 or more in the current
/// layout), a matching check and a positive size; ranges outside 0..size are
/// dropped one by one. Anything else reads as no record at all. A temporary
/// "<first name>.tmp" that a crash left behind is removed on reading.
///
/// Thread contract: not locked; the owning stream serialises its use. Callers
/// flush the data file before writing its side file, so that the side file
/// never claims bytes the data file lacks.
class InfoFile {
public:
    InfoFile(const std::string& dataPath, const std::string& suffix);

    /// The size that `Write` records; -1 until set.
    void SetFileSize(std::int64_t size) { size_ = size; }
    /// The recorded ranges and size; false (no ranges, size -1) when the side
    /// file is missing, damaged or of no known layout. Changes nothing on
    /// disk: a writer, in this process or another, may be between writing
    /// its temporary file and renaming it.
    bool Read(std::vector<ByteRange>& ranges, std::int64_t& size) const;
    /// The same for a side file's bytes; what `Read` does after reading.
    static bool Parse(std::vector<std::uint8_t> image, std::vector<ByteRange>& ranges, std::int64_t& size);
    /// Whether `Write` waits for the side file to reach the disk.
    enum class Sync { kYes, kNo };
    /// Replaces the first side file atomically (temporary file, sync,
    /// rename), with the ranges `Thin` keeps. Without the sync, a crash may
    /// leave a side file that reads as no record: only for a record that
    /// holds nothing more.
    bool Write(const std::vector<ByteRange>& ranges, Sync sync = Sync::kYes) const;

    /// Deletes both side files; missing files are no error.
    void Remove() const;
    /// Deletes the temporary file a crash between writing and renaming left;
    /// only for the side file's one writer, before it writes.
    void RemoveTemporary() const;
    static void RemoveFor(const std::string& dataPath, const std::string& suffix);

    const std::string& FirstPath() const { return firstPath_; }
    const std::string& SecondPath() const { return secondPath_; }

private:
    /// A list of 256 ranges or more is thinned: beyond the first 256 KiB
    /// only ranges longer than min(k / 256, 16) KiB are kept. Of what is left,
    /// at most as many as `Read` accepts stay, the longest, in their order.
    static std::vector<ByteRange> Thin(const std::vector<ByteRange>& ranges);
    std::string TemporaryPath() const { return firstPath_ + ".tmp"; }

    std::string firstPath_;
    std::string secondPath_;
    std::int64_t size_ = -1;
};

}  // namespace engine
