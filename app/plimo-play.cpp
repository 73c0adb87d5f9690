// Developer tool: plays one file or URL through the engine's play controller
// to the sink PLIMO_AUDIO_SINK names, printing every report. Exits 0 at the
// end of the song, or with 1 and the error report.
#include "engine/media/controller/PlayController.h"
#include "engine/record/AudioTypeInfo.h"
#include "engine/record/Listener.h"

#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <mutex>
#include <optional>

namespace {

constexpr std::int32_t kCompletion = 2;
constexpr std::int32_t kError = 4;

class PrintingListener final : public PlimoPlayer::Listener {
public:
    void statusChanged(std::int32_t msg, std::int32_t ext1, std::int32_t ext2) override {
        std::printf("status %d %d %d\n", msg, ext1, ext2);
        if (msg == kCompletion) finish(0);
        if (msg == kError) finish(1);
    }
    void messageChanged(std::int32_t msg, std::int32_t ext1, std::int32_t ext2, const char*) override {
        std::printf("message %d %d %d\n", msg, ext1, ext2);
    }
    void messageChangedWithId(std::int32_t msg, std::int32_t ext1, std::int32_t ext2, const char*) override {
        std::printf("message-with-id %d %d %d\n", msg, ext1, ext2);
        if (msg == kError) finish(1);
    }

    int waitForEnd() {
        std::unique_lock lock(mutex_);
        ended_.wait(lock, [this] { return result_.has_value(); });
        return *result_;
    }

private:
    void finish(int result) {
        std::lock_guard lock(mutex_);
        if (!result_) result_ = result;
        ended_.notify_all();
    }

    std::mutex mutex_;
    std::condition_variable ended_;
    std::optional<int> result_;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: plimo-play FILE_OR_URL\n");
        return 2;
    }
    // As in the program: a peer that went away is no crash (librtmp writes
    // without MSG_NOSIGNAL).
    std::signal(SIGPIPE, SIG_IGN);
    PrintingListener listener;
    PlimoPlayer::PlayController controller;
    controller.setListener(&listener);
    if (controller.setDataSource(argv[1], PlimoPlayer::AudioTypeInfo_{}, 0, 0) != 0) {
        std::fprintf(stderr, "plimo-play: cannot use %s\n", argv[1]);
        return 1;
    }
    controller.prepareAsync();
    controller.start();
    const int result = listener.waitForEnd();
    controller.stop();
    return result;
}
