/*
 * Runs a watcher thread that sleeps in poll until inotify has events, the batch falls due or the
 * stop event is written. Events go to the FileEventTracker in file mode and into changed_ in
 * folder mode, and deliver queues the batch on the main loop. The watches are set up by the thread
 * calling start before the watcher exists, and stop joins the watcher before it releases anything,
 * so maps and batches need no lock. The callbacks live in the Sink, whose mutex and open flag
 * decide whether a queued delivery still calls out.
 */
#include "platform/files/FileEventStream.h"

#include "platform/dispatch/DispatchQueue.h"
#include "platform/files/FileEventTracker.h"

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>

#include <algorithm>
#include <array>
#include <cerrno>

namespace plat {
namespace {

// IN_ONLYDIR makes adding a watch fail for anything but a folder, and IN_DONT_FOLLOW keeps a
// symbolic link from pulling its target into the tree.
constexpr std::uint32_t kChangeMask = IN_CREATE | IN_DELETE | IN_MODIFY | IN_ATTRIB | IN_MOVED_FROM | IN_MOVED_TO |
                                      IN_CLOSE_WRITE | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_DONT_FOLLOW;

void addOnce(std::vector<std::string>& list, std::string folder) {
    if (std::find(list.begin(), list.end(), folder) == list.end()) list.push_back(std::move(folder));
}

}  // namespace

FileEventStream::FileEventStream(std::filesystem::path root, std::chrono::milliseconds latency, Callback callback)
    : roots_{std::move(root)}, lastId_(0), latency_(latency), sink_(std::make_shared<Sink>()) {
    sink_->folders = std::move(callback);
}

FileEventStream::FileEventStream(std::vector<std::filesystem::path> roots, std::uint64_t lastId,
                                 std::chrono::milliseconds latency, FileCallback callback)
    : roots_(std::move(roots)), lastId_(lastId), latency_(latency), sink_(std::make_shared<Sink>()) {
    sink_->files = std::move(callback);
}

FileEventStream::~FileEventStream() { stop(); }

bool FileEventStream::start() {
    if (thread_.joinable()) return true;
    if (stopped_) return false;
    inotify_ = FileDescriptor(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    stopEvent_ = FileDescriptor(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
    if (!inotify_.valid() || !stopEvent_.valid()) return false;
    bool watching = false;
    // The callback set by the constructor picks the mode; from here on the presence of tracker_
    // stands for file mode.
    if (sink_->files) {
        tracker_ = std::make_unique<FileEventTracker>(inotify_.get(), roots_, lastId_);
        watching = tracker_->watchAll();
    } else {
        folders_.clear();
        watchTree(roots_.front());
        watching = !folders_.empty();
    }
    if (!watching) return false;
    // Started last, so a change made after start has returned is already being queued by the
    // kernel.
    thread_ = std::thread([this] { run(); });
    return true;
}

void FileEventStream::stop() {
    if (thread_.joinable()) {
        const std::uint64_t one = 1;
        // An eventfd takes writes of eight bytes, hence the 64-bit value. It makes the poll in run
        // return, even one without a timeout.
        writeAll(stopEvent_.get(), std::string_view(reinterpret_cast<const char*>(&one), sizeof one));
        thread_.join();
        tracker_.reset();
        inotify_.reset();
        stopEvent_.reset();
    }
    stopped_ = true;
    // After the join nothing new is queued; deliveries still queued on the
    // main loop find the sink closed, and one that is running finishes first.
    const std::lock_guard lock(sink_->mutex);
    sink_->open = false;
}

void FileEventStream::watchTree(const std::filesystem::path& folder) {
    // The kernel hands back the same descriptor for a folder it already watches, so adding a
    // folder again after a move inside the tree replaces its old path in the map.
    const auto add = [this](const std::filesystem::path& path) {
        const int watch = ::inotify_add_watch(inotify_.get(), path.c_str(), kChangeMask);
        if (watch >= 0) folders_[watch] = path;
    };
    add(folder);
    std::error_code ec;
    std::filesystem::recursive_directory_iterator it(folder, std::filesystem::directory_options::skip_permission_denied,
                                                     ec);
    for (; !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        // Each folder gets its watch before the iterator descends into it, so a subfolder created
        // meanwhile shows up in the listing or as an event.
        if (it->is_directory(ec) && !it->is_symlink(ec)) add(it->path());
    }
}

bool FileEventStream::pending() const { return tracker_ ? tracker_->hasPending() : !changed_.empty(); }

void FileEventStream::run() {
    pthread_setname_np(pthread_self(), "plat.files");
    using Clock = std::chrono::steady_clock;
    // Meaningful only while something is pending; set when a quiet stream gets its first change.
    Clock::time_point due;
    for (;;) {
        int timeout = -1;
        if (pending()) {
            // Rounded up, because 0.4 ms cut to 0 would make poll return at once, again and again,
            // until the batch is due. The clamp to 0 matters too: a negative timeout would wait
            // without end.
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(due - Clock::now());
            timeout = static_cast<int>(std::max<std::int64_t>(0, left.count()));
        }
        std::array<pollfd, 2> fds{{{inotify_.get(), POLLIN, 0}, {stopEvent_.get(), POLLIN, 0}}};
        const int ready = ::poll(fds.data(), fds.size(), timeout);
        if (ready < 0 && errno != EINTR) return;
        // Checked before the events, so a stop drops the batch gathered so far.
        if (fds[1].revents != 0) return;
        if (fds[0].revents != 0) {
            const bool wasQuiet = !pending();
            readEvents();
            // Later changes do not move the deadline: with a latency of 300 ms, changes at 0 and
            // 200 ms are both delivered at about 300 ms, and a steady stream of changes cannot
            // hold delivery back.
            if (wasQuiet && pending()) due = Clock::now() + latency_;
        }
        if (pending() && Clock::now() >= due) deliver();
    }
}

void FileEventStream::readEvents() {
    alignas(inotify_event) std::array<char, 16 * 1024> buffer;
    for (;;) {
        const ssize_t length = ::read(inotify_.get(), buffer.data(), buffer.size());
        // The descriptor is non-blocking, so the loop ends here once the queue is drained.
        if (length <= 0) return;
        for (ssize_t offset = 0; offset < length;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer.data() + offset);
            // Records vary in length: the fixed header is followed by len bytes of name, which
            // include the padding.
            offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            if (tracker_) tracker_->handle(*event, event->len > 0 ? std::string_view(event->name) : std::string_view());
            else readFolderEvent(*event);
        }
    }
}

void FileEventStream::readFolderEvent(const inotify_event& event) {
    const std::filesystem::path& root = roots_.front();
    // Must come before the lookup, as an overflow event belongs to no watch. Removing the old
    // watches queues IN_IGNORED events for descriptors that are no longer in the map, and the
    // lookup below drops those.
    if (event.mask & IN_Q_OVERFLOW) {
        for (const auto& [watch, folder] : folders_) ::inotify_rm_watch(inotify_.get(), watch);
        folders_.clear();
        watchTree(root);
        addOnce(changed_, root.string());
        return;
    }
    const auto found = folders_.find(event.wd);
    if (found == folders_.end()) return;
    if (event.mask & IN_IGNORED) {
        folders_.erase(found);
        return;
    }
    const std::filesystem::path folder = found->second;
    addOnce(changed_, folder.string());
    if ((event.mask & IN_ISDIR) && (event.mask & (IN_CREATE | IN_MOVED_TO)) && event.len > 0) {
        // Whatever landed in the new folder before its watch existed
        // is reported with the folder itself.
        const auto created = folder / event.name;
        watchTree(created);
        addOnce(changed_, created.string());
    }
}

void FileEventStream::deliver() {
    // A weak pointer, so a queued delivery does not keep the callbacks alive once the stream is
    // gone.
    std::weak_ptr<Sink> weak = sink_;
    if (tracker_) {
        DispatchQueue::main()->async([weak, events = tracker_->takeBatch()] {
            const auto sink = weak.lock();
            if (!sink) return;
            // The lock is declared after the shared pointer and so released before it, which keeps
            // the mutex alive until it is unlocked.
            const std::lock_guard lock(sink->mutex);
            if (sink->open) sink->files(events);
        });
        return;
    }
    // The exchange leaves changed_ empty, so pending turns false and the next change starts a new
    // deadline.
    DispatchQueue::main()->async([weak, folders = std::exchange(changed_, {})] {
        const auto sink = weak.lock();
        if (!sink) return;
        const std::lock_guard lock(sink->mutex);
        if (sink->open && sink->folders) sink->folders(folders);
    });
}

}  // namespace plat
