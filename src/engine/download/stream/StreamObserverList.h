#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

namespace engine {

class IStreamData;
class NetStreamBase;

/// The observers of one cache stream, under their own lock.
///
/// Thread contract: every method may be called from any thread. `Notify`
/// calls the observers with the list's lock held, so an observer must not add
/// or remove observers of the same list from its notice; once `Remove`
/// returns the observer is not called any more.
class StreamObserverList {
public:
    /// Null and observers already registered are ignored.
    void Add(IStreamData* observer);
    void Remove(IStreamData* observer);
    void Notify(NetStreamBase* stream, std::int64_t offset, std::int64_t size);

private:
    std::mutex mutex_;
    std::vector<IStreamData*> observers_;
};

}  // namespace engine
