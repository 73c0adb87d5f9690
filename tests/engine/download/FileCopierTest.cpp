/*
 * Checks that a file, or the content of a stream, reaches a target path whole or not at all, using
 * real files in a temporary folder. TryRename is the short way and works on a source file only.
 * The long way is one Start, which opens a numbered temporary file beside the target, then
 * repeated Step calls: 0 asks for another, 1 means the target is in place and -1 means the copy
 * failed. A failure is described by a code, a system error and a path, which the fixture gathers
 * in one Outcome.
 */
#include "engine/download/stream/FileCopier.h"

#include "engine/download/StreamFiles.h"
#include "engine/download/stream/NetFileStream.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <optional>
#include <regex>
#include <thread>

namespace {

using engine::FileCopier;
namespace fs = std::filesystem;

// The temporary copy files in a folder.
std::vector<std::string> TemporaryNames(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with(".zqtempd")) names.push_back(name);
    }
    // A directory is listed in no particular order. The sort is by text, so a name ending in 10
    // comes before one ending in 9.
    std::sort(names.begin(), names.end());
    return names;
}

// Filled through the out parameters of Start and Step. One object serves a whole test, so its
// values are checked right after the call that failed.
struct Outcome {
    std::int32_t code = 0;
    std::int32_t systemError = 0;
    std::string path;
};

class FileCopierTest : public ::testing::Test {
protected:
    void SetUp() override { fs::create_directory(targets_); }

    // Members are built in the order of declaration: the folder must come before the paths made
    // from it, and `targets_` before `target_`.
    test::TempDir dir_;
    const fs::path source_ = dir_ / "cache.mp3";
    const fs::path targets_ = dir_ / "HQ";
    const fs::path target_ = targets_ / "song.mp3";
    Outcome out_;
};

TEST_F(FileCopierTest, TryRenameMovesToAFreeTargetOnly) {
    test::WriteAll(source_, test::Pattern(0, 1000));
    FileCopier copier(source_.string(), target_.string());
    EXPECT_TRUE(copier.Matches(target_.string()));
    EXPECT_FALSE(copier.Matches(source_.string()));
    ASSERT_TRUE(copier.TryRename());
    EXPECT_FALSE(fs::exists(source_));
    EXPECT_EQ(test::ReadAll(target_), test::Pattern(0, 1000));
    EXPECT_TRUE(TemporaryNames(targets_).empty());

    // With no source, the rename just answers false, while Start says why: code 31, ENOENT and the
    // path of the source.
    FileCopier missing((dir_ / "missing.mp3").string(), (targets_ / "other.mp3").string());
    EXPECT_FALSE(missing.TryRename());
    EXPECT_FALSE(missing.Start(out_.code, out_.systemError, out_.path));
    EXPECT_EQ(out_.code, 31);
    EXPECT_EQ(out_.systemError, ENOENT);
    EXPECT_EQ(out_.path, (dir_ / "missing.mp3").string());
}

TEST_F(FileCopierTest, AnExistingTargetIsNeverReplaced) {
    test::WriteAll(source_, test::Pattern(0, 1000));
    test::WriteAll(target_, {'m', 'i', 'n', 'e'});
    FileCopier copier(source_.string(), target_.string());
    EXPECT_FALSE(copier.TryRename());
    EXPECT_FALSE(copier.Start(out_.code, out_.systemError, out_.path));
    EXPECT_EQ(out_.code, 30);
    // A target already there at Start is reported under its own path, unlike one that turns up
    // during the copy, where the temporary file is named.
    EXPECT_EQ(out_.path, target_.string());
    EXPECT_EQ(test::ReadAll(target_), (test::Bytes{'m', 'i', 'n', 'e'}));
    EXPECT_TRUE(fs::exists(source_));
}

TEST_F(FileCopierTest, CopiesInStepsOf64KiBAndRenamesAtTheEnd) {
    test::WriteAll(source_, test::Pattern(0, 150000));
    FileCopier copier(source_.string(), target_.string());
    int completions = 0;
    ASSERT_TRUE(copier.Start(out_.code, out_.systemError, out_.path));
    copier.SetCompletionCallback([&] { ++completions; });
    ASSERT_EQ(TemporaryNames(targets_).size(), 1u);
    EXPECT_TRUE(std::regex_match(TemporaryNames(targets_)[0], std::regex(R"(\.zqtempd\.[1-9][0-9]*)")));

    std::vector<std::int32_t> results;
    for (int i = 0; i < 5; ++i) {
        results.push_back(copier.Step(out_.code, out_.systemError, out_.path));
        if (results.back() != 0) break;
        EXPECT_FALSE(fs::exists(target_)) << "nothing under the target name before the end";
    }
    // 150000 bytes are 65536 + 65536 + 18928, so three steps copy and answer 0. The fourth finds
    // nothing left, renames and answers 1. The loop allows five steps, so one too many would show
    // here.
    EXPECT_EQ(results, (std::vector<std::int32_t>{0, 0, 0, 1}));
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(test::ReadAll(target_), test::Pattern(0, 150000));
    EXPECT_TRUE(TemporaryNames(targets_).empty());
    EXPECT_TRUE(fs::exists(source_)) << "a copy leaves its source to the owner";
}

TEST_F(FileCopierTest, ATargetThatAppearsDuringTheCopyIsKept) {
    test::WriteAll(source_, test::Pattern(0, 70000));
    FileCopier copier(source_.string(), target_.string());
    ASSERT_TRUE(copier.Start(out_.code, out_.systemError, out_.path));
    EXPECT_EQ(copier.Step(out_.code, out_.systemError, out_.path), 0);
    test::WriteAll(target_, {'n', 'e', 'w'});
    // 70000 bytes are 65536 + 4464. This step copies the rest and still answers 0, because the
    // target name is not touched until the closing step.
    EXPECT_EQ(copier.Step(out_.code, out_.systemError, out_.path), 0);
    // Read before the failing step, which deletes the temporary file and with it the only way to
    // learn its name.
    const std::string temporary = (targets_ / TemporaryNames(targets_).at(0)).string();
    EXPECT_EQ(copier.Step(out_.code, out_.systemError, out_.path), -1);
    EXPECT_EQ(out_.code, 30);
    EXPECT_EQ(out_.systemError, EEXIST);
    EXPECT_EQ(out_.path, temporary);
    EXPECT_EQ(test::ReadAll(target_), (test::Bytes{'n', 'e', 'w'}));
    EXPECT_TRUE(TemporaryNames(targets_).empty());
}

TEST_F(FileCopierTest, TemporaryNamesAreDistinctAndCancelLeavesNone) {
    test::WriteAll(source_, test::Pattern(0, 100000));
    FileCopier first(source_.string(), target_.string());
    // Optional, so the test can destroy this copier at a chosen moment and look at the folder
    // afterwards.
    std::optional<FileCopier> second;
    second.emplace(source_.string(), (targets_ / "second.mp3").string());
    ASSERT_TRUE(first.Start(out_.code, out_.systemError, out_.path));
    ASSERT_TRUE(second->Start(out_.code, out_.systemError, out_.path));
    const std::vector<std::string> names = TemporaryNames(targets_);
    ASSERT_EQ(names.size(), 2u);
    const auto number = [](const std::string& name) { return std::stoul(name.substr(name.rfind('.') + 1)); };
    // The two numbers must be neighbours, in either order: names sorted as text put 10 before 9.
    EXPECT_EQ(number(names[0]) + 1 == number(names[1]) || number(names[1]) + 1 == number(names[0]), true)
        << names[0] << " " << names[1];

    EXPECT_EQ(first.Step(out_.code, out_.systemError, out_.path), 0);
    first.Cancel();
    EXPECT_EQ(TemporaryNames(targets_).size(), 1u);
    EXPECT_EQ(first.Step(out_.code, out_.systemError, out_.path), -1) << "nothing left to copy into";
    EXPECT_EQ(out_.code, 33);
    second.reset();
    EXPECT_TRUE(TemporaryNames(targets_).empty()) << "destruction cancels";
    EXPECT_FALSE(fs::exists(target_));
}

TEST_F(FileCopierTest, StreamSources) {
    // An incomplete stream has no file to name.
    auto* partial = new engine::NetFileStream(source_.string(), 150000, false);
    const test::Bytes bytes = test::Pattern(0, 150000);
    std::int32_t error = 0;
    // Only the first 100000 of 150000 bytes are written, which leaves the stream incomplete for
    // the first copier.
    ASSERT_EQ(partial->Write(error, 0, bytes.data(), 100000), 100000);
    {
        FileCopier copier(partial, target_.string());
        EXPECT_FALSE(copier.TryRename()) << "a stream is never renamed";
        EXPECT_FALSE(copier.Start(out_.code, out_.systemError, out_.path));
        EXPECT_EQ(out_.code, 31);
        EXPECT_EQ(out_.path, "huge://");
    }
    // Fills the gap from 100000 to 150000. The stream has to be complete before Start for the copy
    // to begin.
    ASSERT_EQ(partial->Write(error, 100000, bytes.data() + 100000, 50000), 50000);
    FileCopier copier(partial, target_.string());
    // Release answers the count that remains. From here the stream lives by the copier's reference
    // alone, so `partial` must not be used again.
    EXPECT_EQ(partial->Release(), 1u) << "the copier holds its own reference";
    ASSERT_TRUE(copier.Start(out_.code, out_.systemError, out_.path));
    std::vector<std::int32_t> results;
    do {
        results.push_back(copier.Step(out_.code, out_.systemError, out_.path));
    } while (results.back() == 0 && results.size() < 10);
    EXPECT_EQ(results, (std::vector<std::int32_t>{0, 0, 0, 1}));
    EXPECT_EQ(test::ReadAll(target_), bytes);
}

TEST_F(FileCopierTest, AMissingTargetFolderIsMadeWithTheFirstFileStoredInIt) {
    test::WriteAll(source_, test::Pattern(0, 1000));
    const fs::path target = dir_ / "new" / "BQ" / "song.mp3";
    FileCopier copier(source_.string(), target.string());
    ASSERT_TRUE(copier.Start(out_.code, out_.systemError, out_.path));
    std::int32_t result = 0;
    // 1000 bytes take one step to copy and one to finish; the third is spare, and the loop stops
    // at the first answer that is not 0.
    for (int step = 0; step < 3 && result == 0; ++step) result = copier.Step(out_.code, out_.systemError, out_.path);
    EXPECT_EQ(result, 1);
    EXPECT_EQ(test::ReadAll(target), test::Pattern(0, 1000));

    const fs::path renamed = dir_ / "other" / "song.mp3";
    // The copy above left the source in place, so the same file can now be renamed into another
    // folder that does not exist yet.
    EXPECT_TRUE(FileCopier(source_.string(), renamed.string()).TryRename());
    EXPECT_EQ(test::ReadAll(renamed), test::Pattern(0, 1000));
}

TEST_F(FileCopierTest, ATargetFolderThatCannotHoldTheCopy) {
    test::WriteAll(source_, test::Pattern(0, 1000));
    // A file where the folder would be: no folder can be made there.
    test::WriteAll(dir_ / "taken", test::Pattern(0, 1));
    const fs::path target = dir_ / "taken" / "song.mp3";
    FileCopier copier(source_.string(), target.string());
    EXPECT_FALSE(copier.Start(out_.code, out_.systemError, out_.path));
    EXPECT_EQ(out_.code, 33);
    EXPECT_EQ(out_.systemError, ENOTDIR);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // The number after the prefix differs from run to run.
    EXPECT_EQ(out_.path.rfind((dir_ / "taken" / ".zqtempd.").string(), 0), 0u) << out_.path;
}

}  // namespace
