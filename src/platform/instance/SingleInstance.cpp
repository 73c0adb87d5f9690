#include "platform/instance/SingleInstance.h"

#include "platform/files/ApplicationHome.h"
#include "platform/glib/PrivateBus.h"
#include "platform/instance/SocketHandOver.h"
#include "platform/system/SystemLog.h"

#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <system_error>

namespace plat {
namespace {

// The process's claim while the program runs. Main thread only.
SingleInstance* current = nullptr;

// Only a folder that nobody else can write keeps another user from taking
// the lock's or the socket's name first.
bool isPrivateRuntimeFolder(const char* folder) {
    struct stat status {};
    if (!folder || !*folder || ::stat(folder, &status) != 0) return false;
    return S_ISDIR(status.st_mode) && status.st_uid == ::geteuid() && (status.st_mode & 07777) == 0700;
}

}  // namespace

std::filesystem::path SingleInstance::lockFile() {
    const auto home = std::filesystem::weakly_canonical(applicationHome());
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!isPrivateRuntimeFolder(runtime)) {
        std::error_code error;
        std::filesystem::create_directories(home, error);
        return home / "plimo.lock";
    }
    // The runtime folder is the user's, shared by every home; the digest
    // keeps programs of different homes apart.
    gchar* digest = g_compute_checksum_for_string(G_CHECKSUM_SHA256, home.c_str(), -1);
    const std::string name = "plimo-" + std::string(digest, 16) + ".lock";
    g_free(digest);
    return std::filesystem::path(runtime) / name;
}

std::filesystem::path SingleInstance::socketFile() { return lockFile().replace_extension(".socket"); }

SingleInstance::Claim SingleInstance::claim(const std::string& busName, ApplicationBusService::OpenHandler handler) {
    auto lock = std::make_unique<InstanceLock>(lockFile());
    switch (lock->state()) {
        case InstanceLock::State::Busy: return {Role::Secondary, nullptr, {}};
        case InstanceLock::State::Failed: return {Role::Failed, nullptr, lock->why()};
        case InstanceLock::State::Held: break;
    }
    std::unique_ptr<SingleInstance> instance(new SingleInstance(std::move(lock)));
    std::string why;
    instance->socket_ = HandOverSocket::listen(socketFile(), handler, why);
    if (!instance->socket_) systemLog("later starts without a session bus cannot hand over to this one: " + why);
    instance->service_ = ApplicationBusService::publish(busName, std::move(handler), why);
    if (!instance->service_) systemLog("later starts cannot hand over to this one on the session bus: " + why);
    return {Role::Primary, std::move(instance), {}};
}

std::optional<std::string> SingleInstance::handOver(const std::string& busName, const std::vector<std::string>& uris,
                                                    std::chrono::milliseconds timeout, std::stop_token stop) {
    std::string why;
    if (const auto bus = openPrivateBus(G_BUS_TYPE_SESSION, why)) {
        return ApplicationBusService::handOver(bus.get(), busName, uris, timeout, stop);
    }
    return handOverThroughSocket(socketFile(), uris, timeout, stop);
}

void SingleInstance::releaseCurrent() {
    if (current) current->release();
}

SingleInstance::SingleInstance(std::unique_ptr<InstanceLock> lock) : lock_(std::move(lock)) { current = this; }

SingleInstance::~SingleInstance() {
    release();
    current = nullptr;
}

void SingleInstance::release() {
    // The name and the socket first: a later start that finds the lock free
    // must find neither still taken.
    service_.reset();
    socket_.reset();
    lock_->release();
}

}  // namespace plat
