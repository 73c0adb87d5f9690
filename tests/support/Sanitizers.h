#pragma once

// Which sanitizer instruments this build. GCC names it with a macro; clang 14
// only answers __has_feature.
#if defined(__SANITIZE_ADDRESS__)
#define PLIMO_TEST_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PLIMO_TEST_ADDRESS_SANITIZER 1
#endif
#endif

#if defined(__SANITIZE_THREAD__)
#define PLIMO_TEST_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define PLIMO_TEST_THREAD_SANITIZER 1
#endif
#endif
