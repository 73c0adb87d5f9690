#pragma once

#include "support/Sanitizers.h"

#include <pthread.h>

#include <cstddef>
#include <functional>

namespace test {

/// Runs `work` on a new thread whose stack is `stackBytes` long and waits for
/// it; a stack overflow there ends the test program. In the sanitizer
/// builds, whose instrumentation and unoptimised test code make every frame
/// several times larger, the stack is eight times as long: still within the
/// 8 MiB a thread gets.
inline void runOnSmallStack(std::size_t stackBytes, std::function<void()> work) {
#if defined(PLIMO_TEST_ADDRESS_SANITIZER) || defined(PLIMO_TEST_THREAD_SANITIZER)
    stackBytes *= 8;
#endif
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, stackBytes);
    pthread_t thread;
    const auto entry = [](void* argument) -> void* {
        (*static_cast<std::function<void()>*>(argument))();
        return nullptr;
    };
    if (pthread_create(&thread, &attributes, entry, &work) == 0) pthread_join(thread, nullptr);
    pthread_attr_destroy(&attributes);
}

}  // namespace test
