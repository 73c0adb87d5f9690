#include "platform/audio/ManualAudioDevice.h"

#include "platform/audio/AudioQueue.h"

#include <algorithm>
#include <utility>

namespace plat {

ManualAudioDevice& ManualAudioDevice::shared() {
    // Never destroyed: a process-wide player may still be detaching its
    // queue on its own thread while static objects go at exit.
    static ManualAudioDevice* const device = new ManualAudioDevice;
    return *device;
}

int ManualAudioDevice::consume(int buffers) {
    // The lock keeps the queue alive (its destructor detaches under it) while it plays.
    std::lock_guard lock(mutex_);
    int played = 0;
    while (played < buffers && !queues_.empty() && queues_.back()->consumeNext()) ++played;
    return played;
}

bool ManualAudioDevice::hasQueue() const {
    std::lock_guard lock(mutex_);
    return !queues_.empty();
}

std::vector<std::int16_t> ManualAudioDevice::takePlayed() {
    std::lock_guard lock(mutex_);
    return std::exchange(played_, {});
}

void ManualAudioDevice::attach(AudioQueue* queue) {
    std::lock_guard lock(mutex_);
    queues_.push_back(queue);
}

void ManualAudioDevice::detach(AudioQueue* queue) {
    std::lock_guard lock(mutex_);
    std::erase(queues_, queue);
}

// Called from inside consume, with the lock already held.
void ManualAudioDevice::played(std::span<const std::int16_t> samples) {
    played_.insert(played_.end(), samples.begin(), samples.end());
}

}  // namespace plat
