// A file downloaded as slices through the real engine, the HTTP protocol and
// a network object, against lighttpd on 127.0.0.1 serving the slices that
// `split` cut from one test-written file, each with its `md5sum`.
#include "engine/download/engine/DownEngine.h"

#include "DownloadedBytes.h"
#include "EngineDoubles.h"
#include "OtherFileSystemDir.h"
#include "engine/download/stream/DownErrorCode.h"
#include "support/Lighttpd.h"
#include "support/LoopbackHttpServer.h"
#include "support/Process.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

namespace {

namespace fs = std::filesystem;
using EngineReader = engine::StreamAutoPtr<engine::NetStreamObject>;

// Runs whole sliced downloads and compares the result with the source file by bytes and md5. The
// fixture writes a seeded file, cuts it into parts, serves them over HTTP and describes them as a
// slice list; a test may spoil that list, then hands it to the engine. Results come back on two
// paths: a reader stream that pulls bytes while slices arrive, and a callback that reports how the
// parent and each slice ended. The slice list takes its addresses from the running server, so a
// server must be up before the list is built.
constexpr std::int64_t kSliceBytes = 1024 * 1024;
// Must stay at ten or below, since the parts are cut with a one-digit suffix.
constexpr int kSlices = 5;

// md5sum prints the 32 hex digits first and the file name after them.
std::string md5Hex(const fs::path& file) { return test::runProcess({"md5sum", file.string()}).output.substr(0, 32); }

// Takes two digits a byte, so `hex` needs 32 of them; std::stoi throws where a pair does not start
// with a hex digit.
std::array<std::uint8_t, 16> HashBytes(const std::string& hex) {
    std::array<std::uint8_t, 16> hash{};
    for (std::size_t i = 0; i < hash.size(); ++i)
        hash[i] = static_cast<std::uint8_t>(std::stoi(hex.substr(2 * i, 2), nullptr, 16));
    return hash;
}

/// Reads `length` bytes at `offset` as they arrive; what it got.
std::string ReadRange(engine::NetStreamObject& stream, std::int64_t offset, std::int64_t length) {
    std::string bytes;
    std::vector<char> buffer(64 * 1024);
    // Gives up after 120 seconds and returns the bytes so far, so a stalled download shows up as a
    // short string in the caller's comparison.
    test::waitUntil(
        [&] {
            // The next position follows from what has been collected, so a pass that yields
            // nothing simply asks for the same place again.
            const std::int64_t at = offset + static_cast<std::int64_t>(bytes.size());
            const std::int64_t left = length - static_cast<std::int64_t>(bytes.size());
            if (left <= 0) return true;
            // Bounded by the buffer, by what is there now and by what is still missing; 0 when
            // nothing has arrived at this position.
            const auto want = static_cast<std::int32_t>(
                std::min<std::int64_t>({static_cast<std::int64_t>(buffer.size()), stream.GetAvailable(at), left}));
            // A read where nothing is yet tells the huge stream which slice is needed.
            const std::int32_t got = stream.Read(buffer.data(), std::max(want, 1), at);
            // With `want` at 0 the one-byte read above served only as a signal. Should it return a
            // byte after all, that byte is dropped and read again on the next pass.
            if (want > 0 && got > 0) bytes.append(buffer.data(), static_cast<std::size_t>(std::min(got, want)));
            return static_cast<std::int64_t>(bytes.size()) >= length;
        },
        std::chrono::seconds(120));
    return bytes;
}

class SlicedDownloadTest : public testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(dir_ / "root");
        const fs::path source = dir_ / "source.bin";
        test::writeFileBytes(source, {reinterpret_cast<const std::uint8_t*>(whole_.data()), whole_.size()});
        // Writes part0 to part4 into the served folder: -d gives digits, -a 1 a single one. The
        // slice list builds the same names, so prefix and suffix must change together with it.
        ASSERT_EQ(test::runProcess({"split", "-b", std::to_string(kSliceBytes), "-d", "-a", "1", source.string(),
                                    (dir_ / "root" / "part").string()})
                      .exitCode,
                  0);
        Serve(0);
    }
    // The old server is destroyed first because both would work in the same folder; assigning
    // directly would start the new one while the old one still ran. A failed ASSERT leaves only
    // this method, so a test calling it has to check for fatal failures itself.
    void Serve(int kbytesPerSecond) {
        server_.reset();
        server_ = std::make_unique<test::LighttpdServer>(dir_ / "root", dir_.path(), kbytesPerSecond);
        ASSERT_TRUE(server_->started()) << "lighttpd did not start";
    }

    // Describes the parts as the engine expects them. The hashes are taken from the very files
    // being served, and the names on disk get a ".cache" ending, so they differ from the names in
    // the addresses.
    engine::DownFileInfo Info() const {
        engine::DownFileInfo info;
        info.key = "movie";
        info.dataPath = (dir_ / "movie.slices").string();
        info.extension = "mp4";
        info.kind = 2;
        info.sliced = true;
        info.hugeSize = static_cast<std::int64_t>(whole_.size());
        for (int i = 0; i < kSlices; ++i) {
            const std::string name = "part" + std::to_string(i);
            engine::SliceInfo slice;
            slice.index = i;
            slice.offset = i * kSliceBytes;
            // The last slice is cut at the file's end: 5241880 - 4194304 = 1047576 bytes, 1000
            // short of a full one.
            slice.length = std::min<std::int64_t>(kSliceBytes, info.hugeSize - slice.offset);
            slice.hash = HashBytes(md5Hex(dir_ / "root" / name));
            slice.urls = {server_->url(name)};
            slice.fileName = name + ".cache";
            info.slices.push_back(slice);
        }
        return info;
    }
    // Rebuilds the key under which the engine runs a slice, so that tests can wait for it or look
    // it up. The index is written as three hex digits, so slice 3 of "movie" gives
    // "movie-slice[003]-" and then the hash in lower case. The hash comes from `info`, so a test
    // that spoils it must do so before asking for the key.
    static std::string ChildKey(const engine::DownFileInfo& info, int index) {
        char number[8];
        std::snprintf(number, sizeof number, "%03x", static_cast<unsigned>(index));
        std::string hex;
        for (const std::uint8_t byte : info.slices[static_cast<std::size_t>(index)].hash) {
            char digits[3];
            std::snprintf(digits, sizeof digits, "%02x", byte);
            hex += digits;
        }
        return info.key + "-slice[" + number + "]-" + hex;
    }
    // The target is the same path on each call, so tests can call this again later to find the
    // finished file.
    engine::DownOption ToTarget() const {
        engine::DownOption option;
        option.priority = 1;
        option.targetPath = (dir_ / "movie.mp4").string();
        return option;
    }
    /// Whether `name` shows in the access log (lighttpd logs a request when it ends).
    bool Requested(const std::string& name) const { return !test::RangeStarts(server_->accessLog(), name).empty(); }

    // Members are destroyed in reverse order, so the engine goes first, then the server, and the
    // folder both work in goes last.
    test::TempDir dir_;
    // Five slices, the last one shorter.
    const std::string whole_ = test::seededBytes(kSlices * kSliceBytes - 1000, 116);
    std::unique_ptr<test::LighttpdServer> server_;
    test::EngineRig rig_;
};

// Follows one reader through the life of a download: slice 0 comes with the start, slice 3 because
// of a read, slice 4 ahead of need, slices 1 and 2 only once the whole file is read. The order of
// the steps matters, as each check relies on which slices have been asked for so far.
TEST_F(SlicedDownloadTest, SlicesStartWhereTheReaderReadsAndEndAsOneFile) {
    const auto info = Info();
    EXPECT_EQ(ChildKey(info, 3), info.key + "-slice[003]-" + md5Hex(dir_ / "root" / "part3"));
    ASSERT_TRUE(rig_.downEngine.StartDownload(info, ToTarget()));
    EngineReader reader = rig_.downEngine.MakeStream(info.key);
    ASSERT_TRUE(reader);
    EXPECT_EQ(reader->GetFileSize(), static_cast<std::int64_t>(whole_.size()));
    // The start fetches the first slice; everything else waits for a reader.
    ASSERT_TRUE(rig_.callback.WaitForEnd(ChildKey(info, 0)));

    // The second half of slice 3, from 3670016 up to its end at 4194304.
    const std::int64_t middleOf3 = 3 * kSliceBytes + kSliceBytes / 2;
    EXPECT_EQ(ReadRange(*reader.get(), middleOf3, kSliceBytes / 2), whole_.substr(middleOf3, kSliceBytes / 2));
    // Slice 3 has to be complete before the next read, since only a full slice causes the one
    // after it to be fetched ahead.
    const auto end3 = rig_.callback.WaitForEnd(ChildKey(info, 3));
    ASSERT_TRUE(end3);
    ASSERT_EQ(end3->state, engine::DownTaskState::kFinished) << end3->errorCode;
    // Near the end of a slice that is all there, the next one is fetched
    // ahead; the reader's last reads may have been that near already.
    std::string tail(100, '\0');
    ASSERT_EQ(reader->Read(tail.data(), 100, 4 * kSliceBytes - 100), 100);
    EXPECT_EQ(tail, whole_.substr(4 * kSliceBytes - 100, 100));
    // A request is logged when it ends, so both must have ended before their order in the log can
    // be compared.
    ASSERT_TRUE(test::waitUntil([&] { return Requested("part3") && Requested("part4"); }, std::chrono::seconds(60)))
        << server_->accessLog();
    const std::string log = server_->accessLog();
    EXPECT_LT(log.find("GET /part3 "), log.find("GET /part4 ")) << log;
    EXPECT_FALSE(Requested("part1") || Requested("part2")) << "nobody read there yet\n" << log;

    // Reading from 0 to the end also asks for slices 1 and 2, without which the parent could not
    // finish.
    const std::string read = ReadRange(*reader.get(), 0, static_cast<std::int64_t>(whole_.size()));
    EXPECT_TRUE(read == whole_) << "the reader reads the whole file through the huge stream";

    const auto end = rig_.callback.WaitForEnd(info.key);
    ASSERT_TRUE(end);
    ASSERT_EQ(end->state, engine::DownTaskState::kFinished) << end->errorCode << " " << end->detail;
    EXPECT_EQ(end->downMode, 3);
    EXPECT_EQ(end->fileSize, static_cast<std::int64_t>(whole_.size())) << "the parent's size, not a slice's";
    EXPECT_TRUE(end->parentKey.empty());
    EXPECT_EQ(end->finalPath, ToTarget().targetPath);
    EXPECT_EQ(rig_.callback.States(info.key).back().state, engine::DownTaskState::kFinished);
    EXPECT_EQ(md5Hex(ToTarget().targetPath), md5Hex(dir_ / "source.bin"));
    EXPECT_FALSE(fs::exists(info.dataPath)) << "the slice folder and its files are gone";
    EXPECT_FALSE(fs::exists(dir_ / "info_movie.slices.info"));

    std::string again(4096, '\0');
    // The range runs from 2048 bytes before the border of slices 1 and 2 to 2048 after it. The
    // slice folder is already gone, so these bytes cannot come from there.
    ASSERT_EQ(reader->Read(again.data(), 4096, 2 * kSliceBytes - 2048), 4096) << "the reader goes on on the target";
    EXPECT_EQ(again, whole_.substr(2 * kSliceBytes - 2048, 4096));
}

// Wanted whole (the provider flag), a few slices are fetched at once, each
// written in place into one file, and that file becomes the target: nothing
// is copied at the end.
TEST_F(SlicedDownloadTest, AWholeFileWantedFetchesAFewSlicesAtOnceIntoTheTargetItself) {
    // Serves the same files as lighttpd does, so the hashes in the list stay valid and only the
    // addresses are replaced. It also counts how many bodies were being sent at once.
    const test::LoopbackHttpServer paced(dir_ / "root");
    ASSERT_NE(paced.port(), 0);
    auto info = Info();
    // About a second a slice: long enough for the slices to overlap.
    for (int i = 0; i < kSlices; ++i)
        info.slices[static_cast<std::size_t>(i)].urls = {paced.url("part" + std::to_string(i) + "?kbps=1024")};
    auto option = ToTarget();
    option.providerFlag = true;
    ASSERT_TRUE(rig_.downEngine.StartDownload(info, option));
    const fs::path written = fs::path(info.dataPath) / "whole..data";
    struct stat writtenStatus {};
    // The status has to be taken while the download runs, because the folder holding this file is
    // removed at the end.
    ASSERT_TRUE(test::waitUntil([&] { return ::stat(written.c_str(), &writtenStatus) == 0; }));

    const auto end = rig_.callback.WaitForEnd(info.key);
    ASSERT_TRUE(end);
    ASSERT_EQ(end->state, engine::DownTaskState::kFinished) << end->errorCode << " " << end->detail;
    EXPECT_EQ(end->finalPath, option.targetPath);
    EXPECT_EQ(md5Hex(option.targetPath), md5Hex(dir_ / "source.bin"));
    struct stat targetStatus {};
    ASSERT_EQ(::stat(option.targetPath.c_str(), &targetStatus), 0);
    // An inode number is unique only within one file system, so it proves the same file only
    // together with the device compared next.
    EXPECT_EQ(targetStatus.st_ino, writtenStatus.st_ino) << "the slices' own file became the target, uncopied";
    EXPECT_EQ(targetStatus.st_dev, writtenStatus.st_dev);
    EXPECT_FALSE(fs::exists(info.dataPath)) << "the slice folder and its side files are gone";
    EXPECT_GE(paced.mostBodiesAtOnce(), 2) << "slices are fetched side by side";
    EXPECT_LE(paced.mostBodiesAtOnce(), 3) << "but only a few at once\n" << test::fileText(dir_ / "bodies.log");
}

// A target on another file system cannot take the slices' file by a
// rename: it gets a copy, and the slices' file goes with their folder.
TEST_F(SlicedDownloadTest, ATargetElsewhereIsCopiedAndTheSlicesGo) {
    const test::OtherFileSystemDir other(dir_.path());
    if (other.path().empty()) GTEST_SKIP() << "no second file system";
    const auto info = Info();
    auto option = ToTarget();
    option.targetPath = (other / "movie.mp4").string();
    // No reader is opened here, so the flag is what gets the slices after the first one fetched.
    option.providerFlag = true;
    ASSERT_TRUE(rig_.downEngine.StartDownload(info, option));
    const auto end = rig_.callback.WaitForEnd(info.key);
    ASSERT_TRUE(end);
    ASSERT_EQ(end->state, engine::DownTaskState::kFinished) << end->errorCode << " " << end->detail;
    EXPECT_EQ(md5Hex(option.targetPath), md5Hex(dir_ / "source.bin"));
    EXPECT_FALSE(fs::exists(info.dataPath)) << "the slice folder, the slices' file included, is gone";
}

TEST_F(SlicedDownloadTest, AFailedSliceFailsTheWholeDownloadWithItsCode) {
    struct Case {
        const char* name;
        bool missingFile;
        bool wrongHash;
        std::uint32_t code;
    };
    // The first case fails while slice 0 is fetched, the second only after its bytes are there and
    // are checked.
    for (const Case& c : {Case{"404", true, false, engine::DOWN_HTTP_STATUS_CODE_ERROR},
                          Case{"bytes differ from the hash", false, true, engine::DOWN_CHECK_SUM_ERROR}}) {
        SCOPED_TRACE(c.name);
        // A rig for each case keeps the reports apart; the scan over all reports below would
        // otherwise see those of the case before.
        test::EngineRig rig;
        auto info = Info();
        info.key = std::string("failing-") + (c.missingFile ? "404" : "hash");
        // A folder of its own for each case, so that nothing left by the first can be picked up by
        // the second.
        info.dataPath += info.key;
        // Slice 0 is the one to spoil, since the start fetches it without any reader.
        if (c.missingFile) info.slices[0].urls = {server_->url("missing")};
        // Flipping all bits of a byte is sure to change it. The slice's key contains the hash, so
        // the key computed below carries the changed byte too.
        if (c.wrongHash) info.slices[0].hash[0] ^= 0xff;
        ASSERT_TRUE(rig.downEngine.StartDownload(info, ToTarget()));
        const auto end = rig.callback.WaitForEnd(info.key);
        ASSERT_TRUE(end);
        EXPECT_EQ(end->state, engine::DownTaskState::kFailed);
        EXPECT_EQ(end->errorCode, c.code) << end->detail;
        EXPECT_EQ(end->downMode, 3);

        // The owner hears the slice's failure under its own key; nobody hears an end.
        const std::string childKey = ChildKey(info, 0);
        EXPECT_EQ(childKey.substr(info.key.size(), 12), "-slice[000]-");
        const auto childEnd = rig.callback.WaitForEnd(childKey);
        ASSERT_TRUE(childEnd) << childKey;
        EXPECT_EQ(childEnd->state, engine::DownTaskState::kFailed);
        EXPECT_EQ(childEnd->parentKey, info.key);
        // Covers the parent and its slices alike: no state report may say finished, whichever key
        // it came under.
        for (const auto& report : rig.callback.Reports()) {
            if (report.isState) {
                EXPECT_NE(report.state.state, engine::DownTaskState::kFinished) << report.key;
            }
        }
        EXPECT_FALSE(fs::exists(ToTarget().targetPath));
    }
}

TEST_F(SlicedDownloadTest, DeletingTheParentRemovesEveryChildWhileAReaderReadsOn) {
    // At 256 kbytes a second a slice of 1 MiB takes about four seconds, so the delete falls in the
    // middle of the download. This must come before the list is built, which takes its addresses
    // from the new server.
    ASSERT_NO_FATAL_FAILURE(Serve(256));
    const auto info = Info();
    ASSERT_TRUE(rig_.downEngine.StartDownload(info, ToTarget()));
    EngineReader reader = rig_.downEngine.MakeStream(info.key);
    ASSERT_TRUE(reader);
    const std::string head = ReadRange(*reader.get(), 0, 64 * 1024);
    ASSERT_EQ(head, whole_.substr(0, 64 * 1024));

    rig_.downEngine.DeleteDownload(info.key);
    EXPECT_FALSE(rig_.downEngine.FindStream(info.key).second);
    for (int i = 0; i < kSlices; ++i) EXPECT_FALSE(rig_.downEngine.FindStream(ChildKey(info, i)).second) << i;
    std::string again(4096, '\0');
    // Bytes 1000 to 5095 lie within the 64 KiB read before the delete.
    EXPECT_EQ(reader->Read(again.data(), 4096, 1000), 4096) << "bytes read before the delete stay readable";
    EXPECT_EQ(again, whole_.substr(1000, 4096));
    EXPECT_EQ(reader->GetFileSize(), static_cast<std::int64_t>(whole_.size()));
}

TEST_F(SlicedDownloadTest, SliceListsThatCannotBeAppliedAreRefusedBeforeAnythingIsWritten) {
    struct Case {
        const char* name;
        // A plain function pointer is enough, as none of the lambdas captures anything.
        void (*spoil)(engine::DownFileInfo&);
    };
    // Each entry spoils one thing in a list that is otherwise good. Moving slice 2 up by one
    // leaves byte 2097152 in no slice; moving it down by one puts byte 2097151 in both slice 1 and
    // slice 2. Raising the huge size leaves the last byte of the file uncovered.
    const Case cases[] = {
        {"a name climbing out", [](engine::DownFileInfo& info) { info.slices[1].fileName = "../escape"; }},
        {"an absolute name", [](engine::DownFileInfo& info) { info.slices[1].fileName = "/tmp/escape"; }},
        {"a name with a folder", [](engine::DownFileInfo& info) { info.slices[1].fileName = "a/b"; }},
        {"a name with NUL", [](engine::DownFileInfo& info) { info.slices[1].fileName = std::string("a\0b", 3); }},
        {"a gap", [](engine::DownFileInfo& info) { info.slices[2].offset += 1; }},
        {"an overlap", [](engine::DownFileInfo& info) { info.slices[2].offset -= 1; }},
        {"a negative length", [](engine::DownFileInfo& info) { info.slices[4].length = -1; }},
        {"short of the huge size", [](engine::DownFileInfo& info) { info.hugeSize += 1; }},
        {"no slices", [](engine::DownFileInfo& info) { info.slices.clear(); }},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto info = Info();
        // The cases share one engine and callback, so each needs its own key for its end to be
        // told apart, and its own folder for the check that nothing was created.
        info.key = "refused" + std::to_string(n++);
        info.dataPath = (dir_ / info.key).string();
        c.spoil(info);
        // A refusal is told twice: by the return value and by an end report under the parent's
        // key.
        EXPECT_FALSE(rig_.downEngine.StartDownload(info, ToTarget()));
        const auto end = rig_.callback.WaitForEnd(info.key);
        ASSERT_TRUE(end);
        EXPECT_EQ(end->state, engine::DownTaskState::kFailed);
        EXPECT_EQ(end->errorCode, static_cast<std::uint32_t>(engine::DOWN_SLICE_LIST_UNAPPLIED));
        EXPECT_FALSE(fs::exists(info.dataPath));
        // "../escape" seen from this case's folder would land here.
        EXPECT_FALSE(fs::exists(dir_ / "escape"));
        EXPECT_FALSE(fs::exists("/tmp/escape"));
        EXPECT_FALSE(rig_.downEngine.FindStream(ChildKey(info, 0)).second) << "no children";
    }
    // Slice 0 is what a start fetches first, so its absence from the log shows that no case got as
    // far as a request.
    EXPECT_TRUE(test::RangeStarts(server_->accessLog(), "part0").empty());
}

TEST_F(SlicedDownloadTest, ASizeOtherThanTheHugeSizeFailsWith29) {
    auto info = Info();
    // The slices still tile the huge size, so this disagreement is the only thing wrong: 5241885
    // against 5241880. The detail must name both numbers.
    info.fileSize = info.hugeSize + 5;
    EXPECT_FALSE(rig_.downEngine.StartDownload(info, ToTarget()));
    const auto end = rig_.callback.WaitForEnd(info.key);
    ASSERT_TRUE(end);
    EXPECT_EQ(end->errorCode, 29u);
    EXPECT_EQ(end->detail,
              "fileSize=" + std::to_string(info.fileSize) + ";huge.fileSize=" + std::to_string(info.hugeSize));
}

}  // namespace
