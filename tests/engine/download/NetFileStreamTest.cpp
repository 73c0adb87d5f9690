/*
 * Checks a stream that keeps a partly downloaded file on disk and notes in a side file which byte
 * ranges of it are present. The tests write ranges, flush them to the side file, let the stream go
 * and open a new one on the same path to see what it takes over. Helpers read and write side files
 * without a stream, so a test can set up a record that does not fit the data, or check what a
 * flush left on disk. Further tests cover failing files, moving to another file, observers and
 * references, and several streams placed inside one shared file.
 */
#include "engine/download/stream/NetFileStream.h"

#include "engine/download/StreamFiles.h"
#include "engine/download/stream/DownErrorCode.h"
#include "engine/download/stream/IStreamData.h"
#include "engine/download/stream/InfoFile.h"
#include "engine/download/stream/StreamAutoPtr.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace {

using engine::ByteRange;
using engine::NetFileStream;
using Ranges = std::vector<ByteRange>;
using StreamPtr = engine::StreamAutoPtr<NetFileStream>;
namespace fs = std::filesystem;

// Adopt takes over the reference a new stream is born with and adds none, which is why the first
// AddRef in the observer test returns 2.
StreamPtr MakeStream(const fs::path& path, std::int64_t size, bool readOnly) {
    return StreamPtr::Adopt(new NetFileStream(path.string(), size, readOnly));
}

// Ranges are pairs of offset and length, not of start and end: {{0, 4000}, {8000, 2000}} means
// bytes 0 to 3999 and 8000 to 9999.
Ranges RangesOf(NetFileStream& stream) {
    Ranges ranges;
    stream.GetRanges(ranges);
    return ranges;
}

// Writes the record straight to disk, with no check against the data file, so a test can claim
// bytes that are not there. For `song.mp3` the file lands at `info_song.mp3.info` in the same
// folder. The ASSERT leaves just this helper, not the calling test.
void WriteSideFile(const fs::path& data, std::int64_t size, const Ranges& ranges) {
    engine::InfoFile info(data.string(), ".info");
    info.SetFileSize(size);
    ASSERT_TRUE(info.Write(ranges));
}

/// What the side file of `data` records; none when it cannot be read.
struct Record {
    Ranges ranges;
    std::int64_t size = 0;
};
std::optional<Record> ReadRecord(const fs::path& data) {
    engine::InfoFile info(data.string(), ".info");
    Record record;
    if (!info.Read(record.ranges, record.size)) return std::nullopt;
    return record;
}

// The path members are built from `dir_`, so it must stay declared first. gtest makes a new
// fixture for each test, so no files carry over from one test to the next.
class NetFileStreamTest : public ::testing::Test {
protected:
    test::TempDir dir_;
    const fs::path data_ = dir_ / "song.mp3";
    const fs::path side_ = dir_ / "info_song.mp3.info";
    // The same record under another name; a stream turns to it when `side_` does not exist.
    const fs::path olderSide_ = dir_ / "song.mp3.info";
};

// What a writable stream takes over from the side file and the data file it
// finds on opening.
TEST_F(NetFileStreamTest, ResumesOnlyFromASideFileThatFitsTheData) {
    const Ranges twoRanges = {{0, 1000}, {5000, 1000}};
    // One row is the state on disk before opening, then what must be left after it. A
    // `createdSize` of 0 means the caller does not know the size, and a `recordedSize` of -1 means
    // no side file is written at all. A `dataLengthAfter` of 0 says the stream cut the data file
    // because the record did not fit it.
    struct Case {
        const char* name;
        std::int64_t createdSize;
        std::int64_t recordedSize;
        Ranges recorded;
        std::int64_t dataLength;
        bool damageSideFile;
        Ranges present;
        std::int64_t dataLengthAfter;
        bool sideFilesKept;
        std::int64_t sizeAfter;
    };
    // In the second row the record claims bytes 0 to 999 but the data ends at 900, so both data
    // and side files go. A damaged side file is milder: nothing is taken over, yet the data keeps
    // its 10000 bytes. With an unknown size, a recorded size of 4000 is adopted when the range {0,
    // 4000} covers it, but not when just 1000 bytes are present, which leaves the size at 0.
    const Case cases[] = {
        {"fits: the first range is taken over", 10000, 10000, twoRanges, 10000, false, {{0, 1000}}, 10000, true, 10000},
        {"data shorter than the first range", 10000, 10000, twoRanges, 900, false, {}, 0, false, 10000},
        {"data longer than the recorded size", 10000, 10000, twoRanges, 12000, false, {}, 0, false, 10000},
        {"another size than the caller's", 20000, 10000, twoRanges, 10000, false, {}, 0, false, 20000},
        {"damaged side file", 10000, 10000, twoRanges, 10000, true, {}, 10000, true, 10000},
        {"unknown size taken from a whole range", 0, 4000, {{0, 4000}}, 4000, false, {{0, 4000}}, 4000, true, 4000},
        {"unknown size, partial record", 0, 4000, {{0, 1000}}, 4000, false, {{0, 1000}}, 4000, true, 0},
        {"no side file", 10000, -1, {}, 3000, false, {}, 3000, false, 10000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::WriteAll(data_, test::Pattern(0, c.dataLength));
        // The rows share one folder, so side files left by the row before must go first; removing
        // one that does not exist is no error.
        fs::remove(side_);
        fs::remove(olderSide_);
        if (c.recordedSize > 0) {
            WriteSideFile(data_, c.recordedSize, c.recorded);
            fs::copy_file(side_, olderSide_);
            if (c.damageSideFile) {
                test::Bytes image = test::ReadAll(side_);
                // One flipped bit is enough to have the record refused. The copy under the older
                // name is still intact, and the row expects no ranges all the same: the older name
                // stands in for a missing side file, not for a damaged one.
                image[20] ^= 0x01;
                test::WriteAll(side_, image);
            }
        }

        auto stream = MakeStream(data_, c.createdSize, false);
        EXPECT_EQ(RangesOf(*stream.get()), c.present);
        EXPECT_EQ(fs::file_size(data_), static_cast<std::uintmax_t>(c.dataLengthAfter));
        EXPECT_EQ(fs::exists(side_), c.sideFilesKept);
        if (c.recordedSize > 0) {
            EXPECT_EQ(fs::exists(olderSide_), c.sideFilesKept);
        }
        EXPECT_EQ(stream->GetFileSize(), c.sizeAfter);
        EXPECT_TRUE(stream->IsFileOpen());
        EXPECT_FALSE(stream->IsClosed());
        // Complete means one range from 0 to a known size. {0, 1000} of 10000 gives 0 and {0,
        // 4000} of 4000 gives 1; the test for a size above 0 keeps the unknown size from counting
        // as complete.
        EXPECT_EQ(stream->GetState(), (c.sizeAfter > 0 && c.present == Ranges{{0, c.sizeAfter}}) ? 1 : 0);
    }
}

TEST_F(NetFileStreamTest, ReadsTheOlderSideFileNameWhenTheFirstIsMissing) {
    test::WriteAll(data_, test::Pattern(0, 10000));
    WriteSideFile(data_, 10000, {{0, 2500}});
    fs::rename(side_, olderSide_);
    auto stream = MakeStream(data_, 10000, false);
    EXPECT_EQ(RangesOf(*stream.get()), (Ranges{{0, 2500}}));
}

// Opened read-only with size 0, the stream takes its size from the file and counts the whole of it
// as present, with no side file needed.
TEST_F(NetFileStreamTest, ReadOnlyStreamsOnLocalFiles) {
    test::WriteAll(data_, test::Pattern(0, 3000));
    auto stream = MakeStream(data_, 0, true);
    EXPECT_EQ(stream->GetFileSize(), 3000);
    EXPECT_EQ(RangesOf(*stream.get()), (Ranges{{0, 3000}}));
    EXPECT_EQ(stream->GetState(), 1);
    EXPECT_FALSE(stream->IsWritable());
    test::Bytes buffer(5000);
    // Asks for 5000 bytes from 1000, but the file ends at 3000, so 2000 come back.
    EXPECT_EQ(stream->Read(buffer.data(), 5000, 1000), 2000);
    buffer.resize(2000);
    EXPECT_EQ(buffer, test::Pattern(1000, 2000));

    std::int32_t error = 0;
    EXPECT_LT(stream->Write(error, 0, "x", 1), 1) << "a read-only stream writes nothing";
    EXPECT_EQ(error, 5);
    EXPECT_EQ(test::ReadAll(data_), test::Pattern(0, 3000));
    stream->Flush(error);
    EXPECT_FALSE(fs::exists(side_)) << "a local file gets no side file";

    auto missing = MakeStream(dir_ / "missing.mp3", 0, true);
    EXPECT_EQ(missing->GetState(), -1);
    EXPECT_EQ(missing->GetCloseReason(), 119);
    EXPECT_EQ(missing->GetLastError(), ENOENT);
    // A marker value: it is still there after the read, so a read that returns 0 has left the
    // caller's buffer alone.
    std::uint8_t byte = 0xEE;
    EXPECT_EQ(missing->Read(&byte, 1, 0), 0);
    EXPECT_EQ(byte, 0xEE);
    EXPECT_FALSE(fs::exists(dir_ / "missing.mp3")) << "a read-only stream creates nothing";
}

TEST_F(NetFileStreamTest, WriteReadFlushAndResume) {
    {
        // The inner block ends this stream before `resumed` opens the same path, so the second one
        // has just the files to go by.
        auto stream = MakeStream(data_, 10000, false);
        EXPECT_EQ(stream->GetState(), 0);
        std::int32_t error = -1;
        const test::Bytes head = test::Pattern(0, 4000);
        const test::Bytes tail = test::Pattern(8000, 2000);
        EXPECT_EQ(stream->Write(error, 0, head.data(), 4000), 4000);
        EXPECT_EQ(error, 0);
        EXPECT_EQ(stream->Write(error, 8000, tail.data(), 2000), 2000);
        EXPECT_EQ(RangesOf(*stream.get()), (Ranges{{0, 4000}, {8000, 2000}}));
        // Counts the bytes present without a gap from the given offset: from 1000 up to 4000 is
        // 3000. Offset 4000 is the first byte of the gap and gives 0, although 8000 to 9999 are
        // present.
        EXPECT_EQ(stream->GetAvailable(1000), 3000);
        EXPECT_EQ(stream->GetAvailable(4000), 0);
        EXPECT_EQ(stream->GetDownloadedBytes(), 6000);

        test::Bytes buffer(3000, 0xEE);
        EXPECT_EQ(stream->Read(buffer.data(), 3000, 3000), 1000) << "only what is present without a gap";
        EXPECT_EQ(test::Bytes(buffer.begin(), buffer.begin() + 1000), test::Pattern(3000, 1000));
        EXPECT_EQ(stream->Read(buffer.data(), 3000, 5000), 0);

        error = -1;
        stream->Flush(error);
        EXPECT_EQ(error, 0);
        const auto record = ReadRecord(data_);
        ASSERT_TRUE(record);
        EXPECT_EQ(record->size, 10000);
        EXPECT_EQ(record->ranges, (Ranges{{0, 4000}, {8000, 2000}}));
    }
    auto resumed = MakeStream(data_, 10000, false);
    EXPECT_EQ(RangesOf(*resumed.get()), (Ranges{{0, 4000}})) << "the first range resumes, the rest is fetched again";
    std::int32_t error = -1;
    // The tail at 8000 is on disk but no longer listed, so the rest is written from 4000 to the
    // end, over those bytes too. 4000 + 6000 completes the file and the state turns to 1.
    const test::Bytes rest = test::Pattern(4000, 6000);
    EXPECT_EQ(resumed->Write(error, 4000, rest.data(), 6000), 6000);
    EXPECT_EQ(resumed->GetState(), 1);
    EXPECT_EQ(test::ReadAll(data_), test::Pattern(0, 10000));
}

// Names of this process's threads now.
std::vector<std::string> ThreadNames() {
    std::vector<std::string> names;
    for (const auto& task : fs::directory_iterator("/proc/self/task")) {
        // A thread may end between the listing and this open; its name then cannot be read and is
        // left out.
        std::ifstream comm(task.path() / "comm");
        std::string name;
        if (std::getline(comm, name)) names.push_back(name);
    }
    return names;
}

TEST_F(NetFileStreamTest, ALongDownloadIsSyncedBesideItsWritesAndStillFlushesWhole) {
    const auto syncThreads = [] { return std::ranges::count(ThreadNames(), std::string("DownSync")); };
    // Later counts are compared with this one rather than with 0, so a thread of that name from
    // elsewhere in the process does not upset the test.
    const auto before = syncThreads();
    constexpr std::int64_t kPiece = 1 << 20;
    constexpr std::int64_t kSize = 20 * kPiece;
    auto stream = MakeStream(data_, kSize, false);
    std::int32_t error = -1;
    for (std::int64_t offset = 0; offset < kSize; offset += kPiece) {
        const test::Bytes piece = test::Pattern(offset, kPiece);
        ASSERT_EQ(stream->Write(error, offset, piece.data(), kPiece), kPiece);
        // Checked after the third piece, with 3 MiB written.
        if (offset == 2 * kPiece) EXPECT_EQ(syncThreads(), before) << "a short download starts no thread";
    }
    EXPECT_EQ(syncThreads(), before + 1) << "past a few MiB the data is synced on a thread of its own";
    stream->Flush(error);
    EXPECT_EQ(error, 0);
    const auto record = ReadRecord(data_);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->ranges, (Ranges{{0, kSize}}));
    // Drops the last reference. The next line counts at once, without waiting, so the thread has
    // to be gone by the time the release returns.
    stream = {};
    EXPECT_EQ(syncThreads(), before) << "the thread ends with its stream";
    EXPECT_EQ(test::ReadAll(data_), test::Pattern(0, kSize));
}

// Failing files: a full disk, a folder that does not exist, a file that
// cannot be synced. The data path is a link to the device so that the side
// files stay in the temporary folder.
TEST_F(NetFileStreamTest, FileFailuresCloseTheStreamWithTheirCodes) {
    // /dev/full can be opened but fails writes with ENOSPC, which is 28 on Linux. The failure
    // therefore shows up in Write and not in the constructor.
    fs::create_symlink("/dev/full", data_);
    auto full = MakeStream(data_, 10000, false);
    ASSERT_TRUE(full->IsFileOpen());
    const test::Bytes bytes = test::Pattern(0, 4096);
    std::int32_t error = -1;
    EXPECT_LT(full->Write(error, 0, bytes.data(), 4096), 4096);
    EXPECT_EQ(error, 15);
    EXPECT_EQ(full->GetCloseReason(), 105);
    EXPECT_EQ(full->GetLastError(), 28);
    EXPECT_TRUE(full->IsClosed());
    EXPECT_EQ(full->GetState(), -1);
    // The failed write must not enter the ranges, or a later start would trust bytes that never
    // reached the disk.
    EXPECT_EQ(full->GetDownloadedBytes(), 0);

    auto nowhere = MakeStream(dir_ / "no" / "such" / "folder.mp3", 10000, false);
    EXPECT_FALSE(nowhere->IsFileOpen());
    EXPECT_EQ(nowhere->GetCloseReason(), 104);
    EXPECT_EQ(nowhere->GetLastError(), ENOENT);
    error = -1;
    EXPECT_EQ(nowhere->Write(error, 0, bytes.data(), 10), -1);
    EXPECT_EQ(error, 4);
    // The failed write reports its own error but leaves the reason from the failed open in place.
    EXPECT_EQ(nowhere->GetCloseReason(), 104);
    // A value the stream would not set itself, so finding it unchanged proves that Flush did not
    // touch it.
    error = -7;
    nowhere->Flush(error);
    EXPECT_EQ(error, -7) << "without a file a flush reports nothing";

    // A pipe opens for update but cannot be synced: the flush fails and the
    // side file keeps its last true record.
    const fs::path pipe = dir_ / "pipe";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    const fs::path piped = dir_ / "piped.mp3";
    fs::create_symlink(pipe, piped);
    auto unsyncable = MakeStream(piped, 10000, false);
    ASSERT_TRUE(unsyncable->IsFileOpen());
    error = -1;
    unsyncable->Flush(error);
    EXPECT_EQ(error, 5);
    EXPECT_EQ(unsyncable->GetLastError(), EINVAL);
    EXPECT_FALSE(unsyncable->IsClosed()) << "a failed flush does not close";
    // The record is written after the data has been synced. Were it written first, a failed sync
    // would leave a side file vouching for bytes that may not be on disk.
    EXPECT_FALSE(fs::exists(dir_ / "info_piped.mp3.info"));
}

TEST_F(NetFileStreamTest, ReopenForReadMovesReadersToTheTargetFile) {
    auto stream = MakeStream(data_, 5000, false);
    const test::Bytes bytes = test::Pattern(0, 5000);
    std::int32_t error = -1;
    ASSERT_EQ(stream->Write(error, 0, bytes.data(), 5000), 5000);
    stream->Close(107);

    const fs::path shorter = dir_ / "shorter.mp3";
    // One byte short of the stream's 5000, the closest a file can come and still be refused.
    test::WriteAll(shorter, test::Pattern(0, 4999));
    EXPECT_FALSE(stream->ReopenForRead(shorter.string()));
    EXPECT_FALSE(stream->ReopenForRead((dir_ / "missing.mp3").string()));
    EXPECT_EQ(stream->GetCloseReason(), 107) << "a refused reopen changes nothing";

    const fs::path target = dir_ / "target.mp3";
    fs::rename(data_, target);
    // A reopen that succeeds clears the close reason and takes the whole target as present, so
    // readers go on as if the stream had not been closed.
    ASSERT_TRUE(stream->ReopenForRead(target.string()));
    EXPECT_FALSE(stream->IsClosed());
    EXPECT_EQ(stream->GetCloseReason(), 0);
    EXPECT_EQ(RangesOf(*stream.get()), (Ranges{{0, 5000}}));
    EXPECT_EQ(stream->GetState(), 1);
    test::Bytes buffer(5000);
    EXPECT_EQ(stream->Read(buffer.data(), 5000, 0), 5000);
    EXPECT_EQ(buffer, bytes);
    stream->Flush(error);
    EXPECT_FALSE(fs::exists(side_)) << "no side file for a cache file that moved away";
    EXPECT_FALSE(fs::exists(dir_ / "info_target.mp3.info"));
}

// A span is what Read would copy, and it holds its file open past the
// stream's move to another file.
TEST_F(NetFileStreamTest, SpansCoverThePresentBytesAndKeepTheirFile) {
    auto stream = MakeStream(data_, 5000, false);
    const test::Bytes bytes = test::Pattern(0, 5000);
    std::int32_t error = -1;
    ASSERT_EQ(stream->Write(error, 0, bytes.data(), 3000), 3000);
    // Reads through the span's own descriptor and not through the stream, so it shows that the
    // span works by itself. pread takes its offset as an argument and does not move the file
    // position.
    const auto spanBytes = [](const plat::FileSpan& span) {
        test::Bytes read(static_cast<std::size_t>(span.length));
        EXPECT_EQ(::pread(span.descriptor(), read.data(), read.size(), span.offset), span.length);
        return read;
    };
    struct Case {
        std::int64_t offset;
        std::int32_t length;
        std::int64_t shared;  // 0: an empty span
    };
    // Bytes 0 to 2999 are present. A request for 1000 from 2500 is cut to 500, one for 10 from
    // 2999 to 1, and from 3000 on the span is empty.
    for (const Case c :
         {Case{0, 1000, 1000}, Case{2500, 1000, 500}, Case{2999, 10, 1}, Case{3000, 10, 0}, Case{4000, 10, 0}}) {
        SCOPED_TRACE(c.offset);
        const plat::FileSpan span = stream->ShareSpan(c.offset, c.length);
        EXPECT_EQ(span.valid(), c.shared > 0);
        if (c.shared == 0) continue;
        EXPECT_EQ(span.offset, c.offset);
        EXPECT_EQ(span.length, c.shared);
        EXPECT_EQ(spanBytes(span), test::Bytes(bytes.begin() + c.offset, bytes.begin() + c.offset + c.shared));
    }

    const plat::FileSpan kept = stream->ShareSpan(100, 200);
    // ReopenForRead refuses a file shorter than the stream, so the missing 2000 bytes go in before
    // the move.
    ASSERT_EQ(stream->Write(error, 3000, bytes.data() + 3000, 2000), 2000);
    const fs::path target = dir_ / "target.mp3";
    fs::rename(data_, target);
    ASSERT_TRUE(stream->ReopenForRead(target.string()));
    // The name is gone, but on POSIX the data lives on while a descriptor is open, and `kept`
    // still holds one.
    fs::remove(target);
    EXPECT_EQ(spanBytes(kept), test::Bytes(bytes.begin() + 100, bytes.begin() + 300));
}

TEST_F(NetFileStreamTest, CloseReopenAndCallbacks) {
    auto stream = MakeStream(data_, 100, false);
    stream->Close(107);
    // The first close reason wins: 110 does not replace 107 until Reopen has cleared it.
    stream->Close(110);
    EXPECT_EQ(stream->GetCloseReason(), 107);
    EXPECT_EQ(stream->GetState(), 2);
    stream->Reopen();
    EXPECT_EQ(stream->GetState(), 0);
    EXPECT_EQ(stream->GetCloseReason(), 0);

    // One list for both callbacks, to check their order as well. The first value is 1 for an added
    // range and 0 for a removed one, as the stream passes it; 2 is this test's own mark for a
    // reader position.
    std::vector<std::tuple<std::int32_t, std::int64_t, std::int64_t>> calls;
    stream->SetReaderPosition(10, -1);  // no callback: nothing happens
    stream->SetReaderPositionCallback(
        [&](std::int64_t offset, std::int32_t length) { calls.emplace_back(2, offset, length); });
    stream->SetReadRangeCallback(
        [&](std::int32_t add, std::int64_t offset, std::int64_t length) { calls.emplace_back(add, offset, length); });
    stream->SetReaderPosition(40, -1);
    stream->AddReadRange(5, 10);
    stream->RemoveReadRange(5, 10);
    const decltype(calls) expected = {{2, 40, -1}, {1, 5, 10}, {0, 5, 10}};
    EXPECT_EQ(calls, expected);
}

// Needs no lock because the notice arrives on the thread that calls NotifyDataChanged, before that
// call returns. The stream does not own it, so a plain local object will do.
class RecordingObserver final : public engine::IStreamData {
public:
    void OnDataValid(engine::NetStreamBase* stream, std::int64_t offset, std::int64_t size) override {
        notices.push_back({offset, size});
        source = stream;
    }
    Ranges notices;
    engine::NetStreamBase* source = nullptr;
};

TEST_F(NetFileStreamTest, NotifyDataChangedTellsEachObserverOnceAndReleasesTheJobsReference) {
    auto stream = MakeStream(data_, 100, false);
    RecordingObserver observer;
    // Added twice, and null once: the observer must still hear of a change one time, and null must
    // be passed over.
    stream->AddObserver(&observer);
    stream->AddObserver(&observer);
    stream->AddObserver(nullptr);

    EXPECT_EQ(stream->AddRef(), 2u) << "the job's reference";
    stream->NotifyDataChanged();
    EXPECT_EQ(observer.notices, (Ranges{{0, 0}}));
    EXPECT_EQ(observer.source, stream.get());
    // AddRef serves as a probe of the count. Had the notice kept the job's reference, this would
    // return 3; the Release below takes the probe back.
    EXPECT_EQ(stream->AddRef(), 2u) << "the job's reference was released";
    stream->Release();

    stream->RemoveObserver(&observer);
    stream->AddRef();
    stream->NotifyDataChanged();
    EXPECT_EQ(observer.notices.size(), 1u);
}

}  // namespace

namespace {

// `sidePath` serves to name the side file, while the bytes go into `file`. Offsets given to the
// stream count from its own place: with a place at 4, a write at 0 lands on byte 4 of the file.
StreamPtr MakeShared(const fs::path& sidePath, const fs::path& file, std::int64_t offset, std::int64_t size) {
    return StreamPtr::Adopt(
        new NetFileStream(sidePath.string(), size, NetFileStream::SharedPlace{file.string(), offset}));
}

std::string SharedFileBytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

// Two streams written in place into one file: each keeps its own side file,
// resumes from it, and never cuts or writes over the other's bytes.
TEST_F(NetFileStreamTest, StreamsSharingAFileKeepToTheirPlaces) {
    const fs::path whole = dir_ / "whole";
    const fs::path first = dir_ / "a";
    const fs::path second = dir_ / "b";
    {
        auto a = MakeShared(first, whole, 0, 4);
        auto b = MakeShared(second, whole, 4, 4);
        std::int32_t error = -1;
        // The second place is filled first, so the file already reaches byte 8 when the first
        // stream writes. Opening or writing the first must not cut it.
        EXPECT_EQ(b->Write(error, 0, "WXYZ", 4), 4);
        EXPECT_EQ(a->Write(error, 0, "abc", 3), 3);
        EXPECT_EQ(error, 0);
        // 2 + 3 is 5, past the place's 4 bytes. The whole write is refused, not shortened to the 2
        // bytes that would fit.
        EXPECT_EQ(b->Write(error, 2, "!!!", 3), -1) << "past its place lies the next stream's";
        EXPECT_EQ(error, engine::DOWN_CANT_WRITE_FILE);
        a->Flush(error);
        std::string read(4, '\0');
        EXPECT_EQ(a->Read(read.data(), 4, 0), 3);
        EXPECT_EQ(read.substr(0, 3), "abc");
    }
    // Byte 3 was never written by either stream; a hole in a file reads as zero.
    EXPECT_EQ(SharedFileBytes(whole), std::string("abc") + '\0' + "WXYZ");

    // The first resumes from its side file; a record that claims more than
    // the shared file holds is dropped, and the file keeps its length.
    EXPECT_EQ(RangesOf(*MakeShared(first, whole, 0, 4).get()), (Ranges{{0, 3}}));
    // The record claims 4 bytes from place 4, which needs a file of 8 bytes. Cut to 6, it holds
    // just 2 of them.
    WriteSideFile(second, 4, {{0, 4}});
    fs::resize_file(whole, 6);
    EXPECT_TRUE(RangesOf(*MakeShared(second, whole, 4, 4).get()).empty());
    // An own data file would be cut to nothing here; a shared one must not be, since the other
    // stream's bytes are in it.
    EXPECT_EQ(fs::file_size(whole), 6U);
    EXPECT_EQ(RangesOf(*MakeShared(first, whole, 0, 4).get()), (Ranges{{0, 3}}));

    // Dropping one stream's bytes forgets them without touching the file.
    auto a = MakeShared(first, whole, 0, 4);
    a->DropRanges();
    EXPECT_TRUE(RangesOf(*a.get()).empty());
    EXPECT_FALSE(fs::exists(dir_ / "info_a.info"));
    EXPECT_EQ(fs::file_size(whole), 6U);

    // A shared file made anew holds nothing that any side file claims.
    fs::remove(whole);
    // The side file claims 3 bytes of a file that has just been removed. The stream creates the
    // file again, and an old record must not pass for its content.
    WriteSideFile(first, 4, {{0, 3}});
    EXPECT_TRUE(RangesOf(*MakeShared(first, whole, 0, 4).get()).empty());
}

// An own data file is cut to nothing with its side file gone.
TEST_F(NetFileStreamTest, DroppedRangesLeaveAnEmptyFileToFetchAgain) {
    auto stream = MakeStream(data_, 6, false);
    std::int32_t error = -1;
    ASSERT_EQ(stream->Write(error, 0, "abcdef", 6), 6);
    // Puts a side file on disk, so that the check after DropRanges shows it being removed and not
    // merely missing.
    stream->Flush(error);
    ASSERT_TRUE(fs::exists(side_));
    stream->DropRanges();
    EXPECT_EQ(stream->GetAvailable(0), 0);
    EXPECT_EQ(fs::file_size(data_), 0U);
    EXPECT_FALSE(fs::exists(side_));
    EXPECT_TRUE(RangesOf(*MakeStream(data_, 6, false).get()).empty()) << "a new start finds nothing to resume";
}
