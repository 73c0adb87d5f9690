/*
 * Checks the rules that readers and writers of a stream rely on, first on the close state alone
 * and then on a whole stream held in memory. A write stores the bytes, marks their range as
 * present and then notifies the observers; a read serves only the unbroken run of present bytes at
 * its offset. The state follows from the close reason or, while the stream is open, from whether
 * every byte has arrived. The stream lives by its reference count, so the last test drops its
 * holders one by one and watches a flag that the destructor sets.
 */
#include "engine/download/stream/IStreamData.h"
#include "engine/download/stream/NetStreamObject.h"
#include "engine/download/stream/RangeSet.h"
#include "engine/download/stream/StreamAutoPtr.h"
#include "engine/download/stream/StreamCloseState.h"
#include "engine/download/stream/StreamObserverList.h"

#include <gtest/gtest.h>

#include <cstring>
#include <mutex>

namespace {

using engine::ByteRange;

// A stream over memory, built from the shared stream parts the way the
// engine's streams are: one data lock, the observer list under its own.
class MemoryStream final : public engine::NetStreamObject {
public:
    // The size is fixed here, and all bytes count as missing until written. The flag behind the
    // pointer must outlive the stream, since the destructor writes to it.
    MemoryStream(std::int64_t size, bool* destroyed) : bytes_(static_cast<std::size_t>(size)), destroyed_(destroyed) {}

    std::int32_t GetState() override {
        std::lock_guard lock(mutex_);
        // Completeness is worked out anew on each call: the stream is complete once the present
        // ranges add up to the full size, in whatever order they came.
        return close_.State(present_.TotalLength() == static_cast<std::int64_t>(bytes_.size()));
    }
    std::int64_t GetAvailable(std::int64_t offset) override {
        std::lock_guard lock(mutex_);
        return present_.ContinuousLength(offset);
    }
    std::int32_t Read(void* buffer, std::int32_t length, std::int64_t offset) override {
        std::lock_guard lock(mutex_);
        // A read stops at the first gap. With bytes 2 to 5 present, asking for 8 bytes at offset 3
        // gives 3, and a result of 0 leaves the buffer as it was.
        const auto count = static_cast<std::int32_t>(std::min<std::int64_t>(length, present_.ContinuousLength(offset)));
        if (count > 0) std::memcpy(buffer, bytes_.data() + offset, static_cast<std::size_t>(count));
        return count;
    }
    // Needs no lock, because the vector is never resized after construction.
    std::int64_t GetFileSize() override { return static_cast<std::int64_t>(bytes_.size()); }
    void SetReaderPosition(std::int64_t, std::int32_t) override {}
    void AddObserver(engine::IStreamData* observer) override { observers_.Add(observer); }
    void RemoveObserver(engine::IStreamData* observer) override { observers_.Remove(observer); }
    bool IsWritable() override { return true; }
    std::int32_t GetCloseReason() override {
        std::lock_guard lock(mutex_);
        return close_.GetCloseReason();
    }
    std::string GetTypeName() override { return "MemoryStream"; }
    NetStreamBase* GetSelf() override { return this; }
    void AddReadRange(std::int64_t, std::int64_t) override {}
    void RemoveReadRange(std::int64_t, std::int64_t) override {}
    void SetFileSize(std::int64_t) override {}
    void Reopen() override {
        std::lock_guard lock(mutex_);
        close_.Reopen();
    }
    bool IsClosed() override {
        std::lock_guard lock(mutex_);
        return close_.IsClosed();
    }
    void Close(std::int32_t reason) override {
        std::lock_guard lock(mutex_);
        close_.Close(reason);
    }
    // The range must lie within the size given at construction, as a write does not grow the
    // buffer.
    std::int32_t Write(std::int32_t& error, std::int64_t offset, const void* data, std::int32_t length) override {
        {
            // The lock ends with this block, before the observers are told. The mutex is not
            // recursive, so an observer that reads from the stream inside its notice would
            // otherwise deadlock.
            std::lock_guard lock(mutex_);
            std::memcpy(bytes_.data() + offset, data, static_cast<std::size_t>(length));
            present_.Add(offset, length);
        }
        error = 0;
        observers_.Notify(this, offset, length);
        return length;
    }
    void Flush(std::int32_t& error) override { error = 0; }
    std::int64_t GetDownloadedBytes() override {
        std::lock_guard lock(mutex_);
        return present_.TotalLength();
    }
    void GetRanges(std::vector<ByteRange>& ranges) override {
        std::lock_guard lock(mutex_);
        present_.ToVector(ranges);
    }
    std::int32_t GetLastError() override {
        std::lock_guard lock(mutex_);
        return close_.GetLastError();
    }

private:
    // Private, so that code outside cannot delete the stream through this type or put one on the
    // stack; it has to go by way of its reference count.
    ~MemoryStream() override { *destroyed_ = true; }

    std::mutex mutex_;
    std::vector<std::uint8_t> bytes_;
    engine::RangeSet present_;
    engine::StreamCloseState close_;
    engine::StreamObserverList observers_;
    bool* destroyed_;
};

// Has no lock of its own: the test writes and checks on the same thread, and the notices arrive
// within Write.
class CountingObserver final : public engine::IStreamData {
public:
    void OnDataValid(engine::NetStreamBase*, std::int64_t offset, std::int64_t size) override {
        ++notices;
        last = {offset, size};
    }
    int notices = 0;
    ByteRange last;
};

TEST(StreamContractTest, CloseReasonsMapToStates) {
    // Pairs of close reason and expected state. Several reasons share a state, and reason 0 maps
    // to -1 like the other general ones.
    const std::pair<std::int32_t, std::int32_t> table[] = {
        {107, 2},  {109, 3},  {116, 4},  {118, 5},  {120, -2}, {121, -2}, {122, -2},
        {123, -2}, {124, -3}, {106, -1}, {110, -1}, {119, -1}, {125, -1}, {0, -1},
    };
    for (const auto& [reason, state] : table) {
        EXPECT_EQ(engine::StateForCloseReason(reason), state) << reason;
        // A fresh object for each reason, since a reason set earlier can affect what a later Close
        // does.
        engine::StreamCloseState close;
        close.Close(reason);
        EXPECT_EQ(close.State(false), state) << reason;
        EXPECT_EQ(close.State(true), state) << "a closed complete stream still reports its reason";
    }
}

// Closing with 110 does not replace a reason that is already set, while another reason such as 109
// does. Reopening clears both the reason and the last error, after which 110 is accepted as a
// first reason.
TEST(StreamContractTest, AnEarlierCloseReasonSurvivesTheTaskGoing) {
    engine::StreamCloseState close;
    EXPECT_EQ(close.State(false), 0);
    close.Close(107);
    close.Close(110);
    EXPECT_EQ(close.GetCloseReason(), 107);
    EXPECT_EQ(close.State(false), 2);
    close.Close(109);
    EXPECT_EQ(close.GetCloseReason(), 109) << "only 110 yields";

    close.SetLastError(28);
    close.Reopen();
    EXPECT_FALSE(close.IsClosed());
    EXPECT_EQ(close.GetCloseReason(), 0);
    EXPECT_EQ(close.GetLastError(), 0);
    EXPECT_EQ(close.State(true), 1);

    close.Close(110);
    EXPECT_EQ(close.GetCloseReason(), 110) << "with no reason set 110 is taken";
}

TEST(StreamContractTest, ReadersObserversAndTheLastRelease) {
    bool destroyed = false;
    auto* stream = new MemoryStream(8, &destroyed);
    CountingObserver observer;
    {
        // Adopt takes over the reference the stream was created with, while the reader's
        // constructor adds one. That makes two holders, and the stream must outlast the first of
        // them.
        auto owner = engine::StreamAutoPtr<engine::NetStreamObject>::Adopt(stream);
        engine::StreamAutoPtr<engine::NetStreamBase> reader(stream);
        reader->AddObserver(&observer);
        reader->AddObserver(&observer);
        reader->AddObserver(nullptr);

        // Filled with a marker value, so that a read which finds nothing but still writes would
        // show.
        std::uint8_t buffer[8] = {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
        EXPECT_EQ(reader->Read(buffer, 8, 0), 0) << "nothing present";
        EXPECT_EQ(buffer[0], 0xEE) << "buffer untouched";

        std::int32_t error = -1;
        EXPECT_EQ(owner->Write(error, 2, "abcd", 4), 4);
        EXPECT_EQ(error, 0);
        EXPECT_EQ(observer.notices, 1) << "registered once";
        EXPECT_EQ(observer.last, (ByteRange{2, 4}));
        EXPECT_EQ(reader->GetAvailable(3), 3);
        EXPECT_EQ(reader->Read(buffer, 8, 3), 3);
        EXPECT_EQ(std::memcmp(buffer, "bcd", 3), 0);
        EXPECT_EQ(reader->GetState(), 0);

        reader->RemoveObserver(&observer);
        // These two writes fill the gaps at 0 to 1 and 6 to 7 around the earlier 2 to 5. That
        // makes 8 of 8 bytes, so the state turns from 0 to 1.
        owner->Write(error, 0, "xy", 2);
        owner->Write(error, 6, "zw", 2);
        EXPECT_EQ(observer.notices, 1) << "removed once, no more notices";
        EXPECT_EQ(reader->GetState(), 1);
        EXPECT_EQ(owner->GetDownloadedBytes(), 8);

        owner.reset();  // the download task goes first
        EXPECT_FALSE(destroyed) << "the reader still holds it";
        // The copy holds a reference of its own, so dropping the reader leaves one holder until
        // the block ends.
        auto copy = reader;
        reader.reset();
        EXPECT_FALSE(destroyed);
    }
    EXPECT_TRUE(destroyed) << "the last release destroys the stream";
}

}  // namespace
