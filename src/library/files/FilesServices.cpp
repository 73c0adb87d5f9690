/*
 * Holds one process-wide `FilesServices` behind a mutex; readers get a copy, so they can use the
 * page or windows without holding the lock.
 */
#include "library/files/FilesServices.h"

#include <mutex>
#include <utility>

namespace {

std::mutex& servicesMutex() {
    static std::mutex mutex;
    return mutex;
}

FilesServices& installed() {
    static FilesServices services;
    return services;
}

}  // namespace

void installFilesServices(FilesServices services) {
    std::lock_guard lock(servicesMutex());
    installed() = std::move(services);
}

FilesServices filesServices() {
    std::lock_guard lock(servicesMutex());
    return installed();
}
