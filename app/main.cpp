#include "Version.h"

#include <cstdio>

// The application's start-up sequence lands here once the shell exists; until
// then the program reports what it is.
int main() {
    std::printf("plimo %s\n", kPlimoVersion);
    return 0;
}
