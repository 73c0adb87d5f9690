/*
 * Files weak references to stream holders by path under one mutex, so an entry never keeps a
 * stream alive.
 */
#include "engine/download/stream/StreamRegistry.h"

namespace engine {

void StreamRegistry::Set(const std::string& path, const std::shared_ptr<Holder>& holder) {
    const std::lock_guard lock(mutex_);
    entries_[path] = Entry{holder.get(), holder};
}

bool StreamRegistry::Move(const std::string& oldPath, const std::string& newPath, const SwitchFunction& switchStream) {
    const std::lock_guard lock(mutex_);
    const auto found = entries_.find(oldPath);
    if (found == entries_.end()) return false;
    // The strong reference keeps the holder alive while the switch function works on it.
    const std::shared_ptr<Holder> holder = found->second.reference.lock();
    if (!holder || !found->second.holder) {
        entries_.erase(found);
        return false;
    }
    if (!switchStream(*holder)) return false;
    // The entry is copied first because erasing invalidates the iterator; erasing before inserting
    // also keeps the entry when both paths are equal.
    Entry moved = found->second;
    entries_.erase(found);
    entries_[newPath] = std::move(moved);
    return true;
}

void StreamRegistry::PurgeExpired() {
    const std::lock_guard lock(mutex_);
    std::erase_if(entries_, [](const auto& entry) { return entry.second.reference.expired(); });
}

std::size_t StreamRegistry::Size() const {
    const std::lock_guard lock(mutex_);
    return entries_.size();
}

}  // namespace engine
