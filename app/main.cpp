#include "platform/desktop/DesktopBackend.h"
#include "platform/system/SystemLog.h"
#include "shell/ApplicationMain.h"

#include <cstdio>
#include <memory>
#include <string>

int main(int argc, char** argv) {
    return applicationMain(argc, argv, []() -> std::shared_ptr<void> {
        std::string why;
        // GTK starts on this, the main thread; the termination signals stay
        // blocked for the threads it starts.
        auto desktop = plat::DesktopBackend::choose(why);
        if (!desktop) {
            std::fprintf(stderr, "plimo: running headless: %s\n", why.c_str());
            plat::systemLog("running headless: " + why);
        }
        return desktop;
    });
}
