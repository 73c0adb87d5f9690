// Ends the way the program does while a worker's job is still blocked, and
// says "ending" just before it returns from main. "main-sync": the job waits
// in a sync call on the main queue, which no loop will run any more;
// "stuck-job": the job waits for something that never comes.
#include "platform/dispatch/DispatchQueue.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <future>
#include <string>
#include <string_view>
#include <thread>

namespace {

// Never kept nor destroyed: nothing must wake the stuck job.
std::promise<void>* const gNever = new std::promise<void>;

// Whether the thread sleeps in the kernel, as a blocked wait does.
bool isSleeping(pid_t thread) {
    std::ifstream stat("/proc/self/task/" + std::to_string(thread) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const auto end = text.rfind(')');
    return end != std::string::npos && end + 2 < text.size() && text[end + 2] == 'S';
}

}  // namespace

int main(int argc, char** argv) {
    const std::string_view mode = argc == 2 ? argv[1] : "";
    if (mode != "main-sync" && mode != "stuck-job") {
        std::fprintf(stderr, "usage: exit_probe main-sync|stuck-job\n");
        return 2;
    }
    std::atomic<pid_t> worker{0};
    plat::DispatchQueue::global()->async([&worker, mode] {
        worker = static_cast<pid_t>(::syscall(SYS_gettid));
        if (mode == "main-sync") {
            plat::DispatchQueue::main()->sync([] {});
        } else {
            gNever->get_future().wait();
        }
    });
    while (worker == 0 || !isSleeping(worker)) std::this_thread::sleep_for(std::chrono::milliseconds(1));

    // As the program does once its main loop has ended.
    plat::DispatchQueue::closeMain();
    std::puts("ending");
    std::fflush(stdout);
    return 0;
}
