#include "platform/desktop/DesktopBackend.h"
#include "platform/system/SystemLog.h"
#include "shell/ApplicationMain.h"

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    std::string why;
    // GTK starts on this, the main thread; the termination signals stay
    // blocked for the threads it starts.
    const auto desktop = argc == 1 ? plat::DesktopBackend::choose(why) : nullptr;
    if (argc == 1 && !desktop) {
        std::fprintf(stderr, "plimo: running headless: %s\n", why.c_str());
        plat::systemLog("running headless: " + why);
    }
    return applicationMain(argc, argv);
}
