// The huge stream over real slice file streams: reads that map to parts and
// cross them, the events its owner hears and their throttles (time moved by
// hand), close states, the override, and part streams that outlive it.
#include "engine/download/stream/HugeStream.h"

#include "engine/download/StreamFiles.h"
#include "engine/download/stream/HugeObserver.h"
#include "engine/download/stream/IStreamData.h"
#include "engine/download/stream/NetFileStream.h"
#include "engine/download/stream/StreamAutoPtr.h"
#include "support/ManualClockScope.h"
#include "support/RecordedCalls.h"
#include "support/TempDir.h"

#include "StreamReaders.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using engine::NetFileStream;
using engine::SliceInfo;
using engine::stream_helper::HugeStream;
using FilePtr = engine::StreamAutoPtr<NetFileStream>;
using HugePtr = engine::StreamAutoPtr<HugeStream>;
namespace fs = std::filesystem;

constexpr std::int64_t kMiB = 1 << 20;

// Every owner event as a line, e.g. "read 1 1500 near".
class RecordingHugeObserver final : public engine::stream_helper::HugeObserver {
public:
    // Each override turns its call into one text line, so a test can compare both the events and
    // their order with a plain list of strings. Part numbers and offsets are written just as they
    // arrive; the offsets are positions in the whole file, not within the part.
    void RequestPartStream(std::int32_t part) override { Add("request " + std::to_string(part)); }
    void OnRead(std::int32_t part, std::int64_t offset, bool nearEnd) override {
        Add("read " + std::to_string(part) + " " + std::to_string(offset) + (nearEnd ? " near" : ""));
    }
    void OnSeek(std::int32_t part, std::int64_t offset) override {
        Add("seek " + std::to_string(part) + " " + std::to_string(offset));
    }
    void OnReadRange(std::int64_t offset, std::int64_t length) override { Add(Line("range", offset, length)); }
    void OnAddReadRange(std::int64_t offset, std::int64_t length) override { Add(Line("add", offset, length)); }
    void OnRemoveReadRange(std::int64_t offset, std::int64_t length) override { Add(Line("remove", offset, length)); }

    /// The events since the last call.
    std::vector<std::string> Take() { return events_.take(); }

private:
    static std::string Line(const char* kind, std::int64_t offset, std::int64_t length) {
        return std::string(kind) + " " + std::to_string(offset) + " " + std::to_string(length);
    }
    void Add(std::string line) { events_.add(std::move(line)); }

    test::RecordedCalls<std::string> events_;
};

std::uint32_t RefCount(engine::StreamBase& stream) {
    // AddRef returns the count including the new reference, so one less is the count before the
    // call. With two holders it returns 3, which gives 2, and the Release puts the count back.
    const std::uint32_t count = stream.AddRef() - 1;
    stream.Release();
    return count;
}

// Slice files of the given lengths in a temporary folder, each with its own
// writable file stream; bytes follow the whole file's pattern.
class SlicedFile {
public:
    // Lays the slices end to end: lengths of 1000, 2000 and 1500 give the offsets 0, 1000 and 3000
    // and a total of 4500. No bytes are written here, so a part stays empty until Fill.
    explicit SlicedFile(const std::vector<std::int64_t>& lengths) {
        std::int64_t offset = 0;
        for (std::size_t i = 0; i < lengths.size(); ++i) {
            SliceInfo slice;
            slice.index = static_cast<std::int32_t>(i);
            slice.offset = offset;
            slice.length = lengths[i];
            slice.fileName = "slice" + std::to_string(i);
            offset += lengths[i];
            slices.push_back(slice);
            // Adopt takes over the reference the new stream is born with, so the count is 1 while
            // this list is the sole holder. Tests rely on that number to see whether a huge stream
            // still holds the part.
            streams.push_back(FilePtr::Adopt(new NetFileStream((dir / slice.fileName).string(), lengths[i], false)));
        }
        total = offset;
    }

    /// Writes [from, from + length) of the part, in the part's coordinates.
    void Fill(std::size_t part, std::int64_t from, std::int64_t length) {
        // The pattern is taken at the whole file's offset while the write goes to the part's own
        // offset. With a part that starts at 1000, Fill(1, 0, n) writes the pattern from 1000 on
        // at position 0, so reads through the huge stream must match Pattern(0, total).
        const test::Bytes bytes = test::Pattern(slices[part].offset + from, length);
        std::int32_t error = 0;
        // A failed assertion leaves just this function; the calling test goes on. The length must
        // fit in 32 bits because of the cast.
        ASSERT_EQ(streams[part]->Write(error, from, bytes.data(), static_cast<std::int32_t>(length)), length);
    }
    void FillAll(std::size_t part) { Fill(part, 0, slices[part].length); }

    // Declared before the streams, so it is destroyed after them: the streams are let go while
    // their folder object still exists.
    test::TempDir dir;
    std::vector<SliceInfo> slices;
    std::vector<FilePtr> streams;
    std::int64_t total = 0;
};

// A complete read-only part of any length that costs no disk: a sparse file.
FilePtr SparsePart(const fs::path& path, std::int64_t length) {
    { std::ofstream(path, std::ios::binary); }
    // resize_file needs an existing file, which is why one is created and closed first. The added
    // length reads as zeros, so tests over these parts compare counts and events, not contents.
    fs::resize_file(path, static_cast<std::uintmax_t>(length));
    return FilePtr::Adopt(new NetFileStream(path.string(), 0, true));
}

// Leaves the file name unset. It serves tests that hand over the part streams themselves or want a
// part without one.
SliceInfo Slice(std::int32_t index, std::int64_t offset, std::int64_t length) {
    SliceInfo slice;
    slice.index = index;
    slice.offset = offset;
    slice.length = length;
    return slice;
}

class HugeStreamTest : public ::testing::Test {
protected:
    // Gives each part its stream by index. The huge stream takes its own reference next to the one
    // in the file, so a count of 2 means still in use. Without streams, touching a part makes the
    // huge stream ask the observer for it.
    HugePtr Make(SlicedFile& file, bool withStreams = true) {
        auto huge = HugePtr::Adopt(new HugeStream(file.total, file.slices, observer));
        if (withStreams) {
            for (std::size_t i = 0; i < file.streams.size(); ++i)
                huge->SetPartStream(static_cast<std::int32_t>(i), file.streams[i].get());
        }
        return huge;
    }

    // The throttles run on this clock, and advance takes seconds, so 0.1 is the 100 ms between
    // requests. Time stands still unless a test moves it, and each test gets a new fixture, so
    // neither time nor events carry over.
    test::ManualClockScope clock;
    std::shared_ptr<RecordingHugeObserver> observer = std::make_shared<RecordingHugeObserver>();
};

TEST_F(HugeStreamTest, ReadsTheWholeFileAcrossItsParts) {
    SlicedFile file({1000, 2000, 1500});
    for (std::size_t i = 0; i < 3; ++i) file.FillAll(i);
    HugePtr huge = Make(file);

    test::Bytes whole;
    test::Bytes buffer(700);
    std::int32_t shortReads = 0;
    while (static_cast<std::int64_t>(whole.size()) < file.total) {
        // The 700-byte reads return 700 and 300 in part 0, then 700, 700 and 600 in part 1, then
        // 700, 700 and 100 in part 2. Each read starts where the last one ended, so a short count
        // loses nothing.
        const std::int32_t count = huge->Read(buffer.data(), 700, static_cast<std::int64_t>(whole.size()));
        // A count of 0 would never move the offset on and the loop would not end, so it has to
        // stop the test.
        ASSERT_GT(count, 0) << "at " << whole.size();
        // The read of 100 bytes that ends the file is left out; just the 300 and the 600 at the
        // inner part borders count.
        if (count < 700 && static_cast<std::int64_t>(whole.size()) + count < file.total) ++shortReads;
        whole.insert(whole.end(), buffer.begin(), buffer.begin() + count);
    }
    EXPECT_EQ(whole, test::Pattern(0, file.total));
    EXPECT_EQ(shortReads, 2) << "a read stops at the end of its part";

    EXPECT_EQ(huge->GetFileSize(), 4500);
    EXPECT_EQ(huge->GetState(), 1);
    EXPECT_EQ(huge->GetDownloadedBytes(), 4500);
    EXPECT_EQ(huge->GetTypeName(), "HugeStream");
    EXPECT_TRUE(huge->IsWritable());
    // Starts at -1 so that the 0 below shows that a call set it. The huge stream calls itself
    // writable, yet its Write takes no bytes: data enters through the part streams.
    std::int32_t error = -1;
    EXPECT_EQ(huge->Write(error, 0, buffer.data(), 10), 0);
    huge->Flush(error);
    EXPECT_EQ(error, 0);
    EXPECT_EQ(huge->GetLastError(), 0);
}

TEST_F(HugeStreamTest, AvailableBytesRunOnAcrossCompleteParts) {
    SlicedFile file({1000, 1000, 1000, 1000});
    file.FillAll(0);
    file.FillAll(1);
    // The gap in part 2 ends the run, so the complete part 3 behind it does not count for an
    // offset in part 0.
    file.Fill(2, 0, 500);
    file.FillAll(3);
    HugePtr huge = Make(file);

    EXPECT_EQ(huge->GetAvailable(500), 500 + 1000 + 500) << "from the middle of part 0 to the middle of part 2";
    EXPECT_EQ(huge->GetAvailable(3000), 1000);
    std::vector<engine::ByteRange> ranges;
    huge->GetRanges(ranges);
    // Ranges are given in whole-file offsets and stay separate for each part: the first two touch
    // at 1000 but are not joined.
    EXPECT_EQ(ranges, (std::vector<engine::ByteRange>{{0, 1000}, {1000, 1000}, {2000, 500}, {3000, 1000}}));
    EXPECT_EQ(huge->GetState(), 0) << "part 2 is still downloading";

    test::Bytes buffer(16);
    // Offsets run from 0 to 3999, so 4000 is the first one that belongs to no part.
    EXPECT_EQ(huge->GetAvailable(4000), 0) << "beyond the total size";
    EXPECT_EQ(huge->Read(buffer.data(), 16, 4000), 0);
    EXPECT_EQ(huge->Read(buffer.data(), 16, -1), 0);
    EXPECT_TRUE(observer->Take().empty()) << "no part there, no event";
}

TEST_F(HugeStreamTest, APartWithoutStreamIsRequestedAtMostEveryHundredMilliseconds) {
    SlicedFile file({1000, 1000});
    file.FillAll(0);
    HugePtr huge = Make(file, false);
    huge->SetPartStream(0, file.streams[0].get());
    test::Bytes buffer(16);

    EXPECT_EQ(huge->GetState(), 0) << "a part has no stream";
    EXPECT_EQ(huge->Read(buffer.data(), 16, 1000), 0);
    // A read of a part without a stream first asks for the stream and then reports the read. The
    // request throttle covers the first event alone, which is why the next read is still reported.
    EXPECT_EQ(observer->Take(), (std::vector<std::string>{"request 1", "read 1 1000"}));
    EXPECT_EQ(huge->Read(buffer.data(), 16, 1000), 0);
    EXPECT_EQ(huge->GetAvailable(1500), 0);
    EXPECT_EQ(observer->Take(), (std::vector<std::string>{"read 1 1000"})) << "within 100 ms: no second request";
    // Exactly 100 ms is enough to allow the next request. GetAvailable can ask for a stream too,
    // but it reports no read.
    clock.advance(0.1);
    EXPECT_EQ(huge->GetAvailable(1500), 0);
    EXPECT_EQ(observer->Take(), (std::vector<std::string>{"request 1"}));

    huge->SetPartStream(7, file.streams[1].get());
    EXPECT_EQ(RefCount(*file.streams[1].get()), 1u) << "an index beyond the parts is ignored";
    huge->SetPartStream(1, file.streams[1].get());
    file.FillAll(1);
    EXPECT_EQ(huge->GetAvailable(0), 2000);
    EXPECT_EQ(huge->GetState(), 1);
}

// Complete, sparse parts: 200 MiB (the 90 % mark decides), 20 MiB (the last
// 10 MiB decide), then a last part that never counts as near its end.
TEST_F(HugeStreamTest, NearTheEndOfACompletePartTheNextOneIsAskedForOnce) {
    test::TempDir dir;
    const std::int64_t big = 200 * kMiB;
    const std::int64_t mid = 20 * kMiB;
    std::vector<FilePtr> parts{SparsePart(dir / "a", big), SparsePart(dir / "b", mid), SparsePart(dir / "c", 1000)};
    const std::int64_t total = big + mid + 1000;
    auto huge = HugePtr::Adopt(
        new HugeStream(total, {Slice(0, 0, big), Slice(1, big, mid), Slice(2, big + mid, 1000)}, observer));
    huge->SetPartStream(0, parts[0].get());
    test::Bytes buffer(16);

    struct Case {
        std::int64_t offset;
        std::vector<std::string> events;
    };
    // The 90 % mark of part 0 lies at 180 MiB and its last 10 MiB start at 190 MiB. Offsets of 178
    // and 182 MiB therefore show that the earlier of the two points decides.
    const std::int64_t at89 = big * 89 / 100;
    const std::int64_t at91 = big * 91 / 100;
    const std::int64_t midStart = big;
    // The order matters: the read at 91 % sets the mark, and the two later ones are silent because
    // of it, although they are nearer to the end. Part 1 has no stream yet, so its request comes
    // along with the near event.
    const Case cases[] = {
        {0, {}},        {at89, {}},     {at91, {"request 1", "read 0 " + std::to_string(at91) + " near"}},
        {at91 + 1, {}}, {big - 16, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.offset);
        EXPECT_EQ(huge->Read(buffer.data(), 16, c.offset), 16);
        EXPECT_EQ(observer->Take(), c.events);
    }

    // The mark makes the near event come once per part. Clearing it lets the same offset report
    // again, while the clock has not moved since the first request.
    huge->ClearNearEnd(0);
    EXPECT_EQ(huge->Read(buffer.data(), 16, at91), 16);
    EXPECT_EQ(observer->Take(), (std::vector<std::string>{"read 0 " + std::to_string(at91) + " near"}))
        << "marked again once cleared; the request for part 1 waits out its 100 ms";

    huge->SetPartStream(1, parts[1].get());
    // With a stream in part 2, nearing the end of part 1 brings no request, just the near event.
    huge->SetPartStream(2, parts[2].get());
    EXPECT_EQ(huge->Read(buffer.data(), 16, midStart + 9 * kMiB), 16);
    EXPECT_TRUE(observer->Take().empty()) << "more than 10 MiB before the end";
    // For 20 MiB the 90 % mark would be at 18 MiB, but the last 10 MiB begin at 10 MiB. That is
    // why 11 MiB into the part is near and 9 MiB is not.
    EXPECT_EQ(huge->Read(buffer.data(), 16, midStart + 11 * kMiB), 16);
    EXPECT_EQ(observer->Take(), (std::vector<std::string>{"read 1 " + std::to_string(midStart + 11 * kMiB) + " near"}));
    EXPECT_EQ(huge->Read(buffer.data(), 16, total - 16), 16);
    EXPECT_TRUE(observer->Take().empty()) << "the last part";
}

TEST_F(HugeStreamTest, LeavingAPartWhoseSuccessorIsNotReadyClearsItsMark) {
    SlicedFile file({1000, 1000});
    file.FillAll(0);
    HugePtr huge = Make(file);
    test::Bytes buffer(16);

    EXPECT_EQ(huge->Read(buffer.data(), 16, 900), 16);
    EXPECT_EQ(observer->Take(), (std::vector<std::string>{"read 0 900 near"}));
    // Part 1 has a stream but no data, so this read gets nothing and clears the mark of part 0. If
    // the mark stayed, a reader that came back to part 0 would not cause a second near event.
    EXPECT_EQ(huge->Read(buffer.data(), 16, 1000), 0);
    // Drops whatever the read at 1000 reported, so that the next check sees just the repeated
    // event.
    observer->Take();
    EXPECT_EQ(huge->Read(buffer.data(), 16, 900), 16);
    EXPECT_EQ(observer->Take(), (std::vector<std::string>{"read 0 900 near"})) << "part 1 was still downloading";
}

TEST_F(HugeStreamTest, ReadsOfADownloadingPartAreReportedEveryTwoSeconds) {
    SlicedFile file({1000, 1000});
    file.FillAll(0);
    file.Fill(1, 0, 500);
    HugePtr huge = Make(file);
    test::Bytes buffer(16);
    // The reads stay in part 1, which is the last one, so no near event can mix with the reports
    // of the throttle. Each call returns the events of that read alone.
    const auto readAt = [&](std::int64_t offset) {
        huge->Read(buffer.data(), 16, offset);
        return observer->Take();
    };

    EXPECT_EQ(readAt(1100), (std::vector<std::string>{"read 1 1100"}));
    EXPECT_TRUE(readAt(1200).empty());
    clock.advance(1.9);
    EXPECT_TRUE(readAt(1300).empty());
    // Now 2.1 s have passed since the report at 1100; at 1.9 s the read was still silent. The
    // silent reads do not restart the wait.
    clock.advance(0.2);
    EXPECT_EQ(readAt(1400), (std::vector<std::string>{"read 1 1400"}));

    file.Fill(1, 500, 500);
    // The check is due again, since the last report was 2.1 s ago, but it finds the part complete
    // and stays quiet. The later jump of 30 s goes well past the 10 s rest, so the silence there
    // comes from completeness.
    clock.advance(2.1);
    EXPECT_TRUE(readAt(1500).empty()) << "complete: the check rests for 10 s";
    clock.advance(30);
    EXPECT_TRUE(readAt(1600).empty()) << "and reports nothing while complete";
}

TEST_F(HugeStreamTest, NothingAvailableIsASeekOnlyForJumps) {
    SlicedFile file({4 * kMiB});
    HugePtr huge = Make(file);
    struct Case {
        std::int64_t offset;
        bool seek;
    };
    // Distances are measured from the last offset reported as a seek, not from the last one asked
    // for. From 1000, a step of exactly 1 MiB is no seek and one byte more is, although the call
    // before it was just that byte away. After that, 500 lies behind the noted place and becomes
    // the new one.
    const Case cases[] = {
        {1000, true},              // nothing noted yet
        {1000 + kMiB / 2, false},  // a little forward
        {1000 + kMiB, false},      // exactly 1 MiB forward
        {1000 + kMiB + 1, true},   // more than 1 MiB forward
        {500, true},               // backward
        {500, false},              // the same place
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.offset);
        EXPECT_EQ(huge->GetAvailable(c.offset), 0);
        const auto expected =
            c.seek ? std::vector<std::string>{"seek 0 " + std::to_string(c.offset)} : std::vector<std::string>{};
        EXPECT_EQ(observer->Take(), expected);
    }
}

TEST_F(HugeStreamTest, CloseReasonsGiveTheirStates) {
    SlicedFile file({100, 100});
    file.FillAll(0);
    file.FillAll(1);
    HugePtr huge = Make(file);
    // Each pair is a close reason and the state it gives. Both parts are complete, so the state
    // without a reason is 1, and the Reopen in the loop stops one reason from reaching the next
    // case.
    const std::pair<std::int32_t, std::int32_t> cases[] = {{107, 2},  {109, 3},  {116, 4},  {118, 5}, {120, -2},
                                                           {123, -2}, {124, -3}, {105, -1}, {110, -1}};
    for (const auto& [reason, state] : cases) {
        SCOPED_TRACE(reason);
        huge->Close(reason);
        EXPECT_TRUE(huge->IsClosed());
        EXPECT_EQ(huge->GetState(), state);
        huge->Reopen();
        EXPECT_FALSE(huge->IsClosed());
        EXPECT_EQ(huge->GetState(), 1);
    }
    huge->Close(107);
    // Reason 110 gives -1 on its own, as in the table, but does not replace a reason that is
    // already set.
    huge->Close(110);
    EXPECT_EQ(huge->GetState(), 2) << "a destroyed task keeps the earlier reason";

    huge->Reopen();
    EXPECT_EQ(huge->GetCloseReason(), 0);
    // Only the part is closed here. The huge stream has no reason of its own after the Reopen, so
    // it answers with the one of the part.
    file.streams[1]->Close(106);
    EXPECT_EQ(huge->GetCloseReason(), 106) << "the parts' reason";
    EXPECT_EQ(huge->GetState(), -1) << "a failed part";
    huge->Reopen();
    EXPECT_FALSE(file.streams[1]->IsClosed()) << "reopen reaches the parts";
}

TEST_F(HugeStreamTest, ReaderRangesAndPositionsReachTheOwner) {
    SlicedFile file({1000, 1000});
    HugePtr huge = Make(file);
    // The offset goes to the owner as a whole-file position, not as 500 within part 1, and the
    // length of -1 is passed on unchanged.
    huge->SetReaderPosition(1500, -1);
    huge->AddReadRange(100, 200);
    huge->RemoveReadRange(100, 200);
    EXPECT_EQ(observer->Take(), (std::vector<std::string>{"range 1500 -1", "add 100 200", "remove 100 200"}));
}

TEST_F(HugeStreamTest, PartDataWakesTheReadersAsTheHugeStream) {
    SlicedFile file({1000, 1000});
    HugePtr huge = Make(file);
    test::CountingReader reader;
    huge->AddObserver(&reader);
    // The second registration of the same reader is meant to change nothing: one notice must still
    // count as 1.
    huge->AddObserver(&reader);
    file.FillAll(1);
    // NotifyDataChanged gives back one reference, so the caller has to take one first. Without
    // this the call would use up the reference held by the file's list.
    file.streams[1]->AddRef();
    file.streams[1]->NotifyDataChanged();
    EXPECT_EQ(reader.count, 1);
    EXPECT_EQ(reader.lastStream, huge.get());
    // The offset is 0 although the new data begins at 1000 in the whole file, so it does not tell
    // a reader where the data arrived.
    EXPECT_EQ(reader.lastOffset, 0);
    // The reader is destroyed before the huge stream, as it was declared later, so it has to be
    // taken off first.
    huge->RemoveObserver(&reader);
}

TEST_F(HugeStreamTest, AnOverrideTakesEveryReadAndLetsThePartsGo) {
    SlicedFile file({1000, 1000});
    file.FillAll(0);
    HugePtr huge = Make(file);
    const fs::path target = file.dir / "whole";
    test::WriteAll(target, test::Pattern(0, 2000));
    auto whole = FilePtr::Adopt(new NetFileStream(target.string(), 0, true));

    // A null stream is refused and changes nothing: each part still has two holders, the file and
    // the huge stream.
    EXPECT_FALSE(huge->SetOverride(nullptr));
    EXPECT_EQ(RefCount(*file.streams[0].get()), 2u);
    EXPECT_TRUE(huge->SetOverride(whole.get()));
    EXPECT_EQ(RefCount(*file.streams[0].get()), 1u) << "parts let go";
    EXPECT_EQ(RefCount(*file.streams[1].get()), 1u);

    test::Bytes buffer(2000);
    // Part 1 was never filled, so the second half of these bytes can come from the override alone.
    EXPECT_EQ(huge->Read(buffer.data(), 2000, 0), 2000) << "one read over what were two parts";
    EXPECT_EQ(buffer, test::Pattern(0, 2000));
    EXPECT_EQ(huge->GetAvailable(10), 1990);
    EXPECT_EQ(huge->GetState(), 1);
    EXPECT_EQ(huge->GetFileSize(), 2000);
    huge->SetReaderPosition(10, 5);
    // Nothing was taken since the start, so this also shows that the reads through the override
    // raised no event.
    EXPECT_TRUE(observer->Take().empty()) << "reader positions are ignored";
}

// A part stream that lives on (its child task holds it) after the huge stream
// let it go must not call the huge stream: ASan sees any such call.
TEST_F(HugeStreamTest, APartStreamLetGoNeverCallsTheHugeStreamAgain) {
    enum class Way { Replaced, Override, SlicesDropped, Destroyed };
    for (const Way way : {Way::Replaced, Way::Override, Way::SlicesDropped, Way::Destroyed}) {
        SCOPED_TRACE(static_cast<int>(way));
        SlicedFile file({1000, 1000});
        HugePtr huge = Make(file);
        test::CountingReader reader;
        huge->AddObserver(&reader);
        // Holds no data; it is just a second stream to put in the place of part 1 or of the whole.
        auto other = FilePtr::Adopt(new NetFileStream((file.dir / "other").string(), 1000, false));
        const auto notifyPart1 = [&] {
            file.streams[1]->AddRef();
            file.streams[1]->NotifyDataChanged();
        };
        switch (way) {
            case Way::Replaced: huge->SetPartStream(1, other.get()); break;
            case Way::Override: huge->SetOverride(other.get()); break;
            case Way::SlicesDropped: huge->SetSlices(1000, {file.slices[0]}); break;
            case Way::Destroyed: break;
        }
        // In the last case the huge stream still holds and observes part 1 at this point, so a
        // count of 1 and a silent reader cannot be expected yet.
        if (way != Way::Destroyed) {
            EXPECT_EQ(RefCount(*file.streams[1].get()), 1u);
            notifyPart1();
            EXPECT_EQ(reader.count, 0) << "no longer observed";
        }
        huge->RemoveObserver(&reader);
        // Drops the last reference and so destroys the huge stream. The notice sent afterwards
        // would run into freed memory if the part still had it as an observer.
        huge.reset();
        EXPECT_EQ(RefCount(*file.streams[1].get()), 1u);
        notifyPart1();
    }
}

TEST_F(HugeStreamTest, SetSlicesKeepsThePartsItKeeps) {
    SlicedFile file({1000, 1000});
    file.FillAll(0);
    HugePtr huge = Make(file);
    std::vector<SliceInfo> grown = file.slices;
    grown.push_back(Slice(2, 2000, 500));
    // Part 1 has a stream but no data, so the 1000 bytes available below can come from part 0
    // alone.
    huge->SetSlices(2500, grown);
    EXPECT_EQ(huge->GetFileSize(), 2500);
    EXPECT_EQ(huge->GetAvailable(0), 1000) << "part 0 kept its stream";
    EXPECT_EQ(huge->GetState(), 0) << "the new part has none";
}

// The owner hands each part its stream as its slice starts and writes it in
// chunks while a reader follows; the reader only waits for notices.
TEST_F(HugeStreamTest, AReaderFollowsSlicesAsTheyAreHandedOverAndFilled) {
    SlicedFile file({30'000, 50'000, 20'000});
    HugePtr huge = Make(file, false);
    test::WakeReader wake;
    huge->AddObserver(&wake);

    // Written by the reader thread alone and looked at here after the join, so neither variable
    // needs a lock.
    test::Bytes whole;
    bool hung = false;
    std::thread reader([&] {
        test::Bytes buffer(4096);
        while (static_cast<std::int64_t>(whole.size()) < file.total) {
            // Taken before the read. If data arrives between an empty read and the wait, the
            // generation has already moved on and the wait ends at once; taken after the read,
            // that notice could be missed.
            const std::uint64_t seen = wake.Generation();
            const std::int32_t count = huge->Read(buffer.data(), 4096, static_cast<std::int64_t>(whole.size()));
            if (count > 0) {
                whole.insert(whole.end(), buffer.begin(), buffer.begin() + count);
            } else if (!wake.WaitPast(seen, std::chrono::seconds(10))) {
                hung = true;
                return;
            }
        }
    });
    std::thread owner([&] {
        constexpr std::int64_t kChunk = 1500;
        for (std::size_t part = 0; part < file.slices.size(); ++part) {
            huge->SetPartStream(static_cast<std::int32_t>(part), file.streams[part].get());
            const std::int64_t length = file.slices[part].length;
            for (std::int64_t from = 0; from < length; from += kChunk) {
                // The bytes are written before the notice, so a woken reader finds them. The last
                // chunk is cut to what is left: 50,000 bytes are 33 chunks of 1500 and one of 500.
                file.Fill(part, from, std::min(kChunk, length - from));
                file.streams[part]->AddRef();
                file.streams[part]->NotifyDataChanged();
            }
        }
    });
    owner.join();
    reader.join();
    // Both threads have ended by now, so no notice can be on its way to the reader while it is
    // removed.
    huge->RemoveObserver(&wake);

    EXPECT_FALSE(hung);
    EXPECT_EQ(whole, test::Pattern(0, file.total));
    EXPECT_EQ(huge->GetState(), 1);
}

TEST(HugeStreamListTest, PartsFromStreamsSitAtTheSummedOffsets) {
    test::TempDir dir;
    test::WriteAll(dir / "a", test::Pattern(0, 300));
    test::WriteAll(dir / "b", test::Pattern(300, 700));
    std::vector<engine::StreamAutoPtr<engine::NetStreamObject>> streams;
    streams.push_back(
        engine::StreamAutoPtr<engine::NetStreamObject>::Adopt(new NetFileStream((dir / "a").string(), 0, true)));
    streams.push_back(
        engine::StreamAutoPtr<engine::NetStreamObject>::Adopt(new NetFileStream((dir / "b").string(), 0, true)));
    // No slices are given, so the offsets come from the stream lengths: 300 and 700 bytes put the
    // parts at 0 and 300.
    auto huge = HugePtr::Adopt(new HugeStream(1000, std::move(streams)));

    EXPECT_EQ(huge->GetAvailable(100), 900);
    test::Bytes buffer(1000);
    EXPECT_EQ(huge->Read(buffer.data(), 1000, 300), 700);
    // The read had room for 1000 bytes but got 700; the unused tail must go before the comparison.
    buffer.resize(700);
    EXPECT_EQ(buffer, test::Pattern(300, 700));
    huge->SetReaderPosition(0, 1);  // no observer: nothing to tell
    EXPECT_EQ(huge->GetState(), 1);
}

}  // namespace
