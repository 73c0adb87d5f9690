// Commits one fault from a callback of GLib's main loop, the way the
// program's own code runs there, so that a suppression which matches any
// GLib frame on the stack shows up as silence. "race": an unlocked counter
// written from an idle callback and from a thread; "leak": a block allocated
// in an idle callback and dropped.
#include <glib.h>

#include <cstdio>
#include <string_view>
#include <thread>

namespace {

int gUnlockedCounter = 0;
char* volatile gLastBlock = nullptr;

gboolean countFromIdleCallback(gpointer loop) {
    ++gUnlockedCounter;
    g_main_loop_quit(static_cast<GMainLoop*>(loop));
    return G_SOURCE_REMOVE;
}

gboolean leakFromIdleCallback(gpointer loop) {
    gLastBlock = new char[64];
    gLastBlock = nullptr;
    g_main_loop_quit(static_cast<GMainLoop*>(loop));
    return G_SOURCE_REMOVE;
}

void runFromMainLoop(GSourceFunc callback) {
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    g_idle_add(callback, loop);
    g_main_loop_run(loop);
    g_main_loop_unref(loop);
}

}  // namespace

int main(int argc, char** argv) {
    const std::string_view mode = argc > 1 ? argv[1] : "";
    if (mode == "race") {
        std::thread writer([] { ++gUnlockedCounter; });
        runFromMainLoop(countFromIdleCallback);
        writer.join();
    } else if (mode == "leak") {
        runFromMainLoop(leakFromIdleCallback);
    } else {
        std::fprintf(stderr, "usage: sanitizer_probe race|leak\n");
        return 2;
    }
    return 0;
}
