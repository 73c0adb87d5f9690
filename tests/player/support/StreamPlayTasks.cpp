/*
 * Answers play requests with streams, either at once from a readable file or later, when `answer`
 * pairs a waiting request with a song from `addRemote`. A waiting completion sits in `pending_`
 * under its hash until `answer` takes it out, starts a writer that fills the stream and runs the
 * completion on another thread. The mutex guards the maps and lists but is released before a
 * completion runs, so a completion may call back into this object. The reference made here is
 * dropped once the completion returns, so a receiver that keeps the stream needs its own.
 */
#include "StreamPlayTasks.h"

#include "download/stream/PlayerStreamAdapter.h"
#include "engine/download/stream/NetFileStream.h"
#include "engine/download/stream/StreamAutoPtr.h"
#include "foundation/conveniences/FileURL.h"
#include "support/Files.h"

#include <algorithm>
#include <chrono>

namespace test {

using File = engine::StreamAutoPtr<engine::NetFileStream>;

StreamPlayTasks::StreamPlayTasks(std::filesystem::path cacheFolder) : cacheFolder_(std::move(cacheFolder)) {}

StreamPlayTasks::~StreamPlayTasks() {
    // A writer stops by itself after its last step, so this waits for the rest of each song: 1 MiB
    // is 256 steps of at least 200 microseconds, about 51 ms or more.
    for (std::thread& writer : writers_) writer.join();
}

void StreamPlayTasks::addRemote(const std::string& hash, const std::filesystem::path& song) {
    std::lock_guard lock(mutex_);
    remote_[hash] = song;
}

bool StreamPlayTasks::startPlayTaskWithHash(const PlayTaskRequest& request, CompleteHandler completeHandler) {
    {
        std::lock_guard lock(mutex_);
        requests_.push_back(request);
    }
    if ((request.songHash.empty() && request.filePath.empty()) || request.extName.empty()) return false;
    // A path that cannot be read does not fail the request; it waits under its hash instead.
    if (!request.filePath.empty() && getReadable(request.filePath)) {
        const auto size = static_cast<std::int64_t>(std::filesystem::file_size(request.filePath));
        const File file = File::Adopt(new engine::NetFileStream(request.filePath, size, true));
        PlimoPlayer::NetStreamObject* stream = plimo::download::PlayerStreamAdapter::Create(file.get());
        {
            std::lock_guard lock(mutex_);
            answered_.push_back(stream);
        }
        completeHandler(stream);
        stream->Release();
        return true;
    }
    std::lock_guard lock(mutex_);
    // A second request for the same hash replaces the first one's completion, which is then not
    // called.
    pending_[request.songHash] = std::move(completeHandler);
    return true;
}

bool StreamPlayTasks::answer(const std::string& hash) {
    CompleteHandler handler;
    std::filesystem::path song;
    {
        std::lock_guard lock(mutex_);
        const auto it = pending_.find(hash);
        // A request whose song is not known yet stays pending, so `answer` can succeed after a
        // later `addRemote`.
        if (it == pending_.end() || !remote_.contains(hash)) return false;
        // Taken out of the map, so one request is answered once; a repeated `answer` returns false
        // until the song is requested again.
        handler = std::move(it->second);
        pending_.erase(it);
        song = remote_[hash];
    }
    // Shared with the writer, which goes on reading the bytes after this function has returned.
    const auto bytes = std::make_shared<const std::vector<std::uint8_t>>(readFileBytes(song));
    const auto size = static_cast<std::int64_t>(bytes->size());
    const File file = File::Adopt(new engine::NetFileStream((cacheFolder_ / hash).string(), size, false));
    PlimoPlayer::NetStreamObject* stream = plimo::download::PlayerStreamAdapter::Create(file.get());
    {
        std::lock_guard lock(mutex_);
        answered_.push_back(stream);
        // Fills in small steps, as a download does, with a notice after each.
        writers_.emplace_back([file = File(file), bytes, size] {
            for (std::int64_t offset = 0; offset < size; offset += 4096) {
                // The last step is the remainder: 10000 bytes go in as 4096, 4096 and 1808. An
                // empty song gets no write and no notice.
                const auto length = static_cast<std::int32_t>(std::min<std::int64_t>(4096, size - offset));
                std::int32_t error = 0;
                file->Write(error, offset, bytes->data() + offset, length);
                file->AddRef();
                file->NotifyDataChanged();
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
        });
    }
    std::thread answering([&] { handler(stream); });
    // `handler` and `stream` are borrowed by the thread, so it has to end before the release
    // below. A completion that waits for the thread calling `answer` would hang here.
    answering.join();
    stream->Release();
    return true;
}

std::vector<PlayTaskRequest> StreamPlayTasks::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

std::vector<const void*> StreamPlayTasks::answered() const {
    std::lock_guard lock(mutex_);
    return answered_;
}

}  // namespace test
