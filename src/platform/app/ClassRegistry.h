#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace plat {

/// Creates objects from class names. A class registers a factory under its
/// name; `create` gives nothing for a name that was never registered, so no
/// name from elsewhere can make an object the program did not offer. There is
/// one registry per base type (start-up tasks, controllers, views).
///
/// Threads: any; registration and creation are serialised by a lock, the
/// factory runs outside it.
template <class Base>
class ClassRegistry {
public:
    using Factory = std::function<std::shared_ptr<Base>()>;

    static ClassRegistry& shared() {
        static ClassRegistry registry;
        return registry;
    }

    /// A later registration under the same name replaces the earlier one.
    void registerClass(std::string name, Factory factory) {
        std::lock_guard lock(mutex_);
        factories_[std::move(name)] = std::move(factory);
    }

    template <class Derived>
    void registerClass(std::string name) {
        registerClass(std::move(name), [] { return std::make_shared<Derived>(); });
    }

    void unregisterClass(std::string_view name) {
        std::lock_guard lock(mutex_);
        if (const auto it = factories_.find(name); it != factories_.end()) factories_.erase(it);
    }

    bool isRegistered(std::string_view name) const {
        std::lock_guard lock(mutex_);
        return factories_.find(name) != factories_.end();
    }

    /// A new instance of the class registered under `name`, or nullptr.
    std::shared_ptr<Base> create(std::string_view name) const {
        Factory factory;
        {
            std::lock_guard lock(mutex_);
            const auto it = factories_.find(name);
            if (it == factories_.end()) return nullptr;
            factory = it->second;
        }
        return factory();
    }

private:
    mutable std::mutex mutex_;
    std::map<std::string, Factory, std::less<>> factories_;
};

}  // namespace plat
