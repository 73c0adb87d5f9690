// Server-configuration look-ups from 4 threads while a writer keeps setting
// downloaded keys: the store's reader-preferring ZQRWLocker beside the same
// two layers behind std::shared_mutex, in one run. Items are look-ups.
#include "foundation/config/ZQConfigEntity.h"
#include "foundation/guarded/GuardedDictionary.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <thread>

namespace {

// Keys wrap at 64, so the writer keeps replacing the same entries and the table stops growing:
// index 64 is again NetworkOptionKey0.
constexpr int kKeys = 64;

std::string keyOf(int i) { return "NetworkOptionKey" + std::to_string(i % kKeys); }

/// The store's layout and look-up rule, with std::shared_mutex for each layer.
class SharedMutexEntity {
public:
    void setDefaultConfig(plat::Dictionary config) {
        std::unique_lock lock(defaultMutex_);
        default_ = std::move(config);
    }
    void setDownloadConfigObject(plat::Value value, std::string key) {
        std::unique_lock lock(downloadMutex_);
        download_.set(std::move(key), std::move(value));
    }
    // A downloaded value wins, and the default layer is read only when the downloaded one is
    // absent. Each lock is released before the next is taken, so no thread holds both.
    std::optional<std::string> stringOfKey(std::string_view key) const {
        plat::Value value;
        {
            std::shared_lock lock(downloadMutex_);
            value = objectForKeyZQSafe(download_, key, "NSString");
        }
        if (value.isAbsent()) {
            std::shared_lock lock(defaultMutex_);
            value = objectForKeyZQSafe(default_, key, "NSString");
        }
        if (!value.isString()) return std::nullopt;
        return value.stringRef();
    }

private:
    mutable std::shared_mutex defaultMutex_, downloadMutex_;
    plat::Dictionary default_, download_;
};

template <class Entity>
struct Shared {
    std::unique_ptr<Entity> entity;
    // Tells the writer to end; its loop does not look at the jthread's own stop token.
    std::atomic<bool> stop{false};
    std::jthread writer;
};

template <class Entity>
Shared<Entity>& shared() {
    static Shared<Entity> state;
    return state;
}

template <class Entity>
void LookUpsDuringWrites(benchmark::State& state) {
    auto& s = shared<Entity>();
    // The library runs this function once on each of the 4 threads. Thread 0 builds the entity
    // ahead of its loop, and the loop's start waits for all threads, so the others find it filled.
    if (state.thread_index() == 0) {
        s.entity = std::make_unique<Entity>();
        plat::Dictionary defaults;
        for (int i = 0; i < kKeys; ++i) defaults.set(keyOf(i), "http://default" + std::to_string(i) + ".test");
        s.entity->setDefaultConfig(std::move(defaults));
        // The state outlives a run, so the flag still holds true from the run before.
        s.stop = false;
        s.writer = std::jthread([&s] {
            for (int i = 0; !s.stop.load(std::memory_order_relaxed); ++i) {
                s.entity->setDownloadConfigObject(plat::Value("http://downloaded" + std::to_string(i) + ".test"),
                                                  keyOf(i));
                if (i % 1000 == 999) std::this_thread::yield();
            }
        });
    }
    // Threads start on keys 0 to 3, so they do not walk the table from the same key.
    int i = state.thread_index();
    for (auto _ : state) benchmark::DoNotOptimize(s.entity->stringOfKey(keyOf(i++)));
    state.SetItemsProcessed(state.iterations());
    if (state.thread_index() == 0) {
        s.stop = true;
        // Assigning an empty jthread joins the old one, so the flag must be set first. The next
        // run can then replace the entity with no writer using it.
        s.writer = {};
    }
}

BENCHMARK_TEMPLATE(LookUpsDuringWrites, ZQConfigEntity)->Threads(4)->UseRealTime();
BENCHMARK_TEMPLATE(LookUpsDuringWrites, SharedMutexEntity)->Threads(4)->UseRealTime();

}  // namespace
