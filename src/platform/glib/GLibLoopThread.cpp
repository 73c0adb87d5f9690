#include "platform/glib/GLibLoopThread.h"

#include <pthread.h>

namespace plat {

GLibLoopThread::GLibLoopThread() : context_(g_main_context_new()), loop_(g_main_loop_new(context_, FALSE)) {}

GLibLoopThread::~GLibLoopThread() {
    stop();
    g_main_loop_unref(loop_);
    g_main_context_unref(context_);
}

void GLibLoopThread::attach(const std::function<void()>& body) {
    g_main_context_push_thread_default(context_);
    body();
    g_main_context_pop_thread_default(context_);
}

void GLibLoopThread::start() {
    if (thread_.joinable()) return;
    thread_ = std::thread([this] {
        pthread_setname_np(pthread_self(), "plat.glib");
        g_main_context_push_thread_default(context_);
        g_main_loop_run(loop_);
        g_main_context_pop_thread_default(context_);
    });
}

void GLibLoopThread::stop() {
    if (!thread_.joinable()) return;
    // Quit from inside the loop: a quit sent before the loop runs would be
    // lost, as running it marks it running again, and the join would wait
    // for ever.
    g_main_context_invoke(
        context_,
        [](gpointer loop) {
            g_main_loop_quit(static_cast<GMainLoop*>(loop));
            return G_SOURCE_REMOVE;
        },
        loop_);
    thread_.join();
}

}  // namespace plat
