#include "engine/download/stream/BackgroundSync.h"

#include "support/TempDir.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <memory>

namespace {

plat::SharedFileDescriptor OpenForUpdate(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    return fd >= 0 ? std::make_shared<const plat::FileDescriptor>(fd) : nullptr;
}

TEST(BackgroundSyncTest, AFailedSyncIsKeptForOneTakerAndTheThreadGoesOn) {
    test::TempDir dir;
    const auto file = OpenForUpdate(dir / "data.bin");
    ASSERT_TRUE(file);
    ASSERT_EQ(::write(file->get(), "bytes", 5), 5);
    // A pipe opens for update but cannot be synced, as a disk that lost a
    // write cannot.
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
    const auto pipe = OpenForUpdate(dir / "pipe");
    ASSERT_TRUE(pipe);

    engine::BackgroundSync sync;
    EXPECT_EQ(sync.Settle(), 0) << "nothing asked, nothing failed";
    sync.Request(file);
    sync.Request(pipe);
    int error = 0;
    ASSERT_TRUE(test::waitUntil([&] { return (error = sync.Settle()) != 0; }));
    EXPECT_EQ(error, EINVAL);
    EXPECT_EQ(sync.Settle(), 0) << "taken once";

    // The thread is still there for the next request; the first failure
    // since the last taking is the one kept.
    sync.Request(pipe);
    ASSERT_TRUE(test::waitUntil([&] { return (error = sync.Settle()) != 0; }));
    EXPECT_EQ(error, EINVAL);
    sync.Request(file);
    // Ends with a request maybe still waiting: the destructor must not hang.
}

}  // namespace
