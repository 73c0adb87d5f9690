/*
 * Tests the locks and weak holders by running competing code on a second thread and watching
 * whether it finishes. A timed wait that fails means the thread is still blocked; after the
 * release the same probe must finish. Short waits of 50 ms are used where blocking is expected,
 * and 5 s where success is.
 */
#include "foundation/sync/AutoLocker.h"
#include "foundation/sync/WeakObject.h"
#include "foundation/sync/ZQRWLocker.h"
#include "platform/dispatch/DispatchSemaphore.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <optional>
#include <thread>

using namespace std::chrono_literals;

namespace {

// Starts `body` on a thread and reports when it has finished.
class Probe {
public:
    // The semaphore is declared before the thread, so it is ready when the body starts. The lambda
    // keeps a pointer to this object, which therefore has to stay in place.
    explicit Probe(std::function<void()> body)
        : thread_([this, body = std::move(body)] {
              body();
              done_.signal();
          }) {}
    // Joins without a time limit, so whatever the body waits for must be released before the probe
    // is destroyed.
    ~Probe() { thread_.join(); }
    // The body's end signals once, and a successful wait uses that signal up. After a timeout the
    // question can be asked again; after a success it would time out.
    bool finishesWithin(std::chrono::milliseconds wait) { return done_.wait(wait); }

private:
    plat::DispatchSemaphore done_;
    std::thread thread_;
};

}  // namespace

TEST(ZQRWLocker, ReadersShareAndAWriterWaitsForTheLastReaderOnAnyThread) {
    ZQRWLocker lock;
    lock.readLock();
    // The thread ends while its read lock is still held, which leaves two readers inside and shows
    // that the lock is not tied to the thread that took it.
    Probe secondReader([&] { lock.readLock(); });
    EXPECT_TRUE(secondReader.finishesWithin(5s));  // two readers inside at once

    std::atomic<bool> writerIn{false};
    Probe writer([&] {
        lock.writeLock();
        writerIn = true;
        lock.writeUnlock();
    });
    EXPECT_FALSE(writer.finishesWithin(50ms));
    lock.readUnlock();
    EXPECT_FALSE(writer.finishesWithin(50ms));  // one reader still inside
    // The last reader leaves on yet another thread.
    std::thread([&] { lock.readUnlock(); }).join();
    EXPECT_TRUE(writer.finishesWithin(5s));
    EXPECT_TRUE(writerIn);
}

TEST(ZQRWLocker, WriterExcludesReadersAndLocksAreIndependent) {
    ZQRWLocker a, b;
    a.writeLock();
    Probe reader([&] {
        a.readLock();
        a.readUnlock();
    });
    EXPECT_FALSE(reader.finishesWithin(50ms));
    a.writeUnlock();
    EXPECT_TRUE(reader.finishesWithin(5s));

    a.readLock();
    Probe otherWriter([&] {
        b.writeLock();
        b.writeUnlock();
    });
    EXPECT_TRUE(otherWriter.finishesWithin(5s));
    a.readUnlock();
}

TEST(ZQRWLocker, AnUnmatchedWriteUnlockLetsNoSecondHolderIn) {
    ZQRWLocker lock;
    // Nothing is held here. The extra unlock must not be saved up as a second permit, or the
    // reader below would get in beside the writer.
    lock.writeUnlock();
    lock.writeLock();
    Probe reader([&] {
        lock.readLock();
        lock.readUnlock();
    });
    EXPECT_FALSE(reader.finishesWithin(50ms));
    lock.writeUnlock();
    EXPECT_TRUE(reader.finishesWithin(5s));
}

TEST(AutoLocker, HoldsItsLockForItsScope) {
    const auto mutex = std::make_shared<std::mutex>();
    std::atomic<bool> otherGotIn{false};
    // Declared outside the inner scope on purpose: inside it, the probe would be destroyed before
    // the guard, and its join would wait for a mutex that is still held.
    std::optional<Probe> other;
    {
        AutoLocker<std::mutex> guard(mutex);
        // Returns the shared mutex pointer the guard was given; it does not lock again.
        EXPECT_EQ(guard.lock(), mutex);
        other.emplace([&] {
            std::lock_guard lock(*mutex);
            otherGotIn = true;
        });
        EXPECT_FALSE(other->finishesWithin(50ms));
    }
    EXPECT_TRUE(other->finishesWithin(5s));
    EXPECT_TRUE(otherGotIn);
}

TEST(WeakObject, YieldsNothingOnceTheObjectIsGone) {
    auto listener = std::make_shared<int>(7);
    WeakDelegate<int> holder;
    holder.setWeakObject(listener);
    WeakObject<int> direct(listener);
    EXPECT_EQ(holder.weakObject(), listener);
    // Drops the only strong reference, since neither holder keeps the object alive.
    listener.reset();
    EXPECT_EQ(holder.weakObject(), nullptr);
    EXPECT_EQ(direct.weakObject(), nullptr);
}
