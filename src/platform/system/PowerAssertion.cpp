#include "platform/system/PowerAssertion.h"

#include "platform/system/LogindInhibitor.h"

#include <mutex>

namespace plat {

namespace {

struct InstalledBackend {
    std::mutex mutex;
    std::shared_ptr<PowerAssertion::Backend> backend;
};

InstalledBackend& installedBackend() {
    static auto* const state = new InstalledBackend();
    return *state;
}

std::shared_ptr<PowerAssertion::Backend> backend() {
    auto& state = installedBackend();
    std::lock_guard lock(state.mutex);
    if (!state.backend) state.backend = std::make_shared<LogindInhibitor>();
    return state.backend;
}

}  // namespace

std::optional<PowerAssertion::ID> PowerAssertion::create(std::string_view type, int level, std::string_view name) {
    return backend()->create(type, level, name);
}

bool PowerAssertion::release(ID id) { return backend()->release(id); }

void PowerAssertion::installBackend(std::shared_ptr<Backend> replacement) {
    auto& state = installedBackend();
    std::lock_guard lock(state.mutex);
    state.backend = std::move(replacement);
}

}  // namespace plat
