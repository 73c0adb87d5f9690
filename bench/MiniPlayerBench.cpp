// The window-mode action on the desktop back-end, run by hand under a display:
//   xvfb-run -a -s "-screen 0 1280x800x24" env WEBKIT_DISABLE_DMABUF_RENDERER=1 build/bench/mini_player_bench
// From the action until the mini window is mapped with its picture drawn
// (polled by one pixel): the first opening of the run (cold) and the ones
// after it (warm); and the restore until the main window is mapped again.
// The main form is opened as start-up opens it, with the shipped start page,
// in a home of the run's own.
#include "foundation/hub/AppNotifyCenter.h"
#include "platform/controls/ImageView.h"
#include "platform/desktop/DesktopBackend.h"
#include "platform/desktop/DesktopWindowSystem.h"
#include "platform/files/Bundle.h"
#include "platform/runloop/RunLoop.h"
#include "platform/web/UrlProtocolRegistry.h"
#include "player/controls/PlayControllerHandler.h"
#include "player/controls/PlayerShell.h"
#include "service/offline/ADZipURLProtocol.h"
#include "shell/RegistryPlayerShell.h"
#include "shell/mainform/MainFormController.h"
#include "shell/web/WebViewController.h"
#include "support/ProgramViewContext.h"
#include "views/mini/MiniView.h"
#include "views/mini/MiniViewController.h"
#include "windows/WindowManager.h"

#include "shell/support/QuietMainForm.h"

#include <benchmark/benchmark.h>
#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

bool spin(const std::function<bool()>& done) { return plat::RunLoop::main().runUntil(done, std::chrono::seconds(30)); }

bool mapped(const plat::Window& window) {
    GtkWindow* gtk = plat::DesktopWindowSystem::gtkWindowOf(window);
    return gtk && gtk_widget_get_mapped(GTK_WIDGET(gtk));
}

/// The picture's centre pixel shows "userpic"'s figure.
bool pictureDrawn(MiniViewController& mini) {
    const auto picture = mini.miniView()->singerView.lock();
    const auto window = picture ? picture->window() : nullptr;
    GtkWindow* gtk = window ? plat::DesktopWindowSystem::gtkWindowOf(*window) : nullptr;
    GdkWindow* gdk = gtk ? gtk_widget_get_window(GTK_WIDGET(gtk)) : nullptr;
    if (!gdk) return false;
    const plat::Rect at = picture->convertRectToView(picture->bounds(), nullptr);
    GdkPixbuf* shot = gdk_pixbuf_get_from_window(gdk, static_cast<int>(at.midX()),
                                                 static_cast<int>(window->frame().height() - at.midY()), 1, 1);
    if (!shot) return false;
    const guchar* p = gdk_pixbuf_get_pixels(shot);
    const bool figure = std::abs(p[0] - 0x9A) < 12 && std::abs(p[1] - 0xA3) < 12 && std::abs(p[2] - 0xAD) < 12;
    g_object_unref(shot);
    return figure;
}

struct Desk {
    std::filesystem::path home;
    std::unique_ptr<plat::DesktopBackend> backend;
    std::shared_ptr<MainFormController> form;

    Desk() {
        char made[] = "/tmp/plimo-mini-bench-XXXXXX";
        if (!mkdtemp(made)) std::exit(1);
        home = made;
        setenv("PLIMO_HOME", made, 1);
        std::string why;
        backend = plat::DesktopBackend::open(why);
        if (!backend) {
            std::fprintf(stderr, "mini_player_bench needs a display: %s\n", why.c_str());
            std::exit(1);
        }
        plat::setResourceFolder(PLIMO_RESOURCES);
        MiniViewController::registerClasses(test::programViewContext());
        PlayerShell::install(std::make_shared<RegistryPlayerShell>());
        form = test::openQuietMainForm();
        if (!form || !spin([this] { return form->loadFinish() && mapped(*form->window()); })) {
            std::fprintf(stderr, "the main form did not show\n");
            std::exit(1);
        }
    }
    ~Desk() {
        std::error_code ignored;
        std::filesystem::remove_all(home, ignored);
    }
};

Desk& desk() {
    static Desk opened;
    return opened;
}

std::shared_ptr<MiniViewController> mini() {
    return std::dynamic_pointer_cast<MiniViewController>(
        WindowManager::shared().getViewController(MiniViewController::kName));
}

/// The action, then the wait for the mapped window with its picture.
void open(benchmark::State& state) {
    PlayControllerHandler::windowModeClick();
    const auto opened = mini();
    if (!opened || !spin([&] { return mapped(*opened->window()) && pictureDrawn(*opened); })) {
        state.SkipWithError("the mini window did not show its picture");
    }
}

void restore(benchmark::State& state) {
    PlayControllerHandler::windowModeClick();
    if (!spin([] { return !mini() && mapped(*desk().form->window()); })) {
        state.SkipWithError("the main window did not come back");
    }
}

void BM_OpenCold(benchmark::State& state) {
    desk();
    for (auto _ : state) {
        open(state);
        state.PauseTiming();
        restore(state);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_OpenCold)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_OpenWarm(benchmark::State& state) {
    for (auto _ : state) {
        open(state);
        state.PauseTiming();
        restore(state);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_OpenWarm)->Iterations(10)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Restore(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        open(state);
        state.ResumeTiming();
        restore(state);
    }
}
BENCHMARK(BM_Restore)->Iterations(10)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
