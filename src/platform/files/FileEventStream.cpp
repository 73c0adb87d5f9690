#include "platform/files/FileEventStream.h"

#include "platform/dispatch/DispatchQueue.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>

namespace plat {
namespace {

constexpr std::uint32_t kChangeMask = IN_CREATE | IN_DELETE | IN_MODIFY | IN_ATTRIB | IN_MOVED_FROM | IN_MOVED_TO |
                                      IN_CLOSE_WRITE | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_DONT_FOLLOW;

void addOnce(std::vector<std::string>& list, std::string folder) {
    if (std::find(list.begin(), list.end(), folder) == list.end()) list.push_back(std::move(folder));
}

}  // namespace

FileEventStream::FileEventStream(std::filesystem::path root, std::chrono::milliseconds latency, Callback callback)
    : root_(std::move(root)), latency_(latency), callback_(std::make_shared<Callback>(std::move(callback))) {}

FileEventStream::~FileEventStream() { stop(); }

bool FileEventStream::start() {
    if (thread_.joinable()) return true;
    if (!callback_) return false;
    inotify_ = FileDescriptor(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    stopEvent_ = FileDescriptor(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
    if (!inotify_.valid() || !stopEvent_.valid()) return false;
    folders_.clear();
    watchTree(root_);
    if (folders_.empty()) return false;
    thread_ = std::thread([this] { run(); });
    return true;
}

void FileEventStream::stop() {
    if (thread_.joinable()) {
        const std::uint64_t one = 1;
        writeAll(stopEvent_.get(), std::string_view(reinterpret_cast<const char*>(&one), sizeof one));
        thread_.join();
        inotify_.reset();
        stopEvent_.reset();
    }
    // After the join: the watcher no longer reads it, and deliveries still
    // queued on the main loop find it gone.
    callback_.reset();
}

void FileEventStream::watchTree(const std::filesystem::path& folder) {
    const auto add = [this](const std::filesystem::path& path) {
        const int watch = ::inotify_add_watch(inotify_.get(), path.c_str(), kChangeMask);
        if (watch >= 0) folders_[watch] = path;
    };
    add(folder);
    std::error_code ec;
    std::filesystem::recursive_directory_iterator it(folder, std::filesystem::directory_options::skip_permission_denied,
                                                     ec);
    for (; !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        if (it->is_directory(ec) && !it->is_symlink(ec)) add(it->path());
    }
}

void FileEventStream::run() {
    using Clock = std::chrono::steady_clock;
    std::vector<std::string> changed;
    Clock::time_point due;
    for (;;) {
        int timeout = -1;
        if (!changed.empty()) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(due - Clock::now());
            timeout = static_cast<int>(std::max<std::int64_t>(0, left.count()));
        }
        std::array<pollfd, 2> fds{{{inotify_.get(), POLLIN, 0}, {stopEvent_.get(), POLLIN, 0}}};
        const int ready = ::poll(fds.data(), fds.size(), timeout);
        if (ready < 0 && errno != EINTR) return;
        if (fds[1].revents != 0) return;
        if (fds[0].revents != 0) {
            const bool wasQuiet = changed.empty();
            readEvents(changed);
            if (wasQuiet && !changed.empty()) due = Clock::now() + latency_;
        }
        if (!changed.empty() && Clock::now() >= due) deliver(std::exchange(changed, {}));
    }
}

void FileEventStream::readEvents(std::vector<std::string>& changed) {
    alignas(inotify_event) std::array<char, 16 * 1024> buffer;
    for (;;) {
        const ssize_t length = ::read(inotify_.get(), buffer.data(), buffer.size());
        if (length <= 0) return;
        for (ssize_t offset = 0; offset < length;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer.data() + offset);
            offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            if (event->mask & IN_Q_OVERFLOW) {
                for (const auto& [watch, folder] : folders_) ::inotify_rm_watch(inotify_.get(), watch);
                folders_.clear();
                watchTree(root_);
                addOnce(changed, root_.string());
                continue;
            }
            const auto found = folders_.find(event->wd);
            if (found == folders_.end()) continue;
            if (event->mask & IN_IGNORED) {
                folders_.erase(found);
                continue;
            }
            const std::filesystem::path folder = found->second;
            addOnce(changed, folder.string());
            if ((event->mask & IN_ISDIR) && (event->mask & (IN_CREATE | IN_MOVED_TO)) && event->len > 0) {
                // Whatever landed in the new folder before its watch existed
                // is reported with the folder itself.
                const auto created = folder / event->name;
                watchTree(created);
                addOnce(changed, created.string());
            }
        }
    }
}

void FileEventStream::deliver(std::vector<std::string> folders) {
    std::weak_ptr<Callback> callback = callback_;
    DispatchQueue::main()->async([callback, folders = std::move(folders)] {
        if (const auto alive = callback.lock(); alive && *alive) (*alive)(folders);
    });
}

}  // namespace plat
