// The menu-bar item's costs in the desktop's tray, headless (no display):
//   build/bench/status_bar_bench
// - one ring step: the icon view rendered at scales 1 and 2, compared with
//   the icon sent before, and the NewIcon signal with the IconPixmap value
//   the tray then reads built;
// - a position update that does not move the ring: the tray's check of the
//   icon view before the main loop waits (its fingerprint, no rendering);
// - a 200 s song played at whole seconds: how many icons change, at scale 1
//   and at both scales (the counters "icons_scale1" and "icons_sent");
// - the controller's share, with its real logo: a "playPosition" update
//   (24 a second while playing) that does not move the ring, through the hub
//   to the controller, its lyric driver and the label, and the tray's check;
//   and one that moves it a step, with the icon rendered, compared and sent.
#include "foundation/hub/AppNotifyCenter.h"
#include "platform/desktop/StatusNotifierItem.h"
#include "platform/desktop/TrayIcon.h"
#include "platform/desktop/ViewFingerprint.h"
#include "platform/files/Bundle.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/runloop/RunLoop.h"
#include "platform/view/StatusBar.h"
#include "platform/view/View.h"
#include "shell/statusbar/StatusBarController.h"
#include "shell/statusbar/StatusBarLogoButton.h"
#include "shell/statusbar/StatusBarWrapper.h"
#include "support/ProgramViewContext.h"

#include <benchmark/benchmark.h>

#include <gio/gio.h>

#include <cmath>
#include <filesystem>
#include <memory>

namespace {

/// A 22-point logo whose lower part fills, a whole point at a time, as the
/// song plays.
class RingView : public plat::View {
public:
    RingView() : View(plat::Rect{0, 0, 22, 22}) {}
    void setProgress(double progress) {
        progress_ = progress;
        setNeedsDisplay();
    }
    void draw(plat::GraphicsContext& context, const plat::Rect&) override {
        context.setFillColor({0.2, 0.2, 0.2, 0.6});
        context.fillRect(bounds());
        context.setFillColor({67 / 255.0, 160 / 255.0, 1.0, 1});
        context.fillRect({0, 0, 22, std::floor(22 * progress_)});
    }

private:
    double progress_ = 0;
};

void sendIcon(const plat::TrayIcon& icon) {
    GDBusMessage* signal =
        g_dbus_message_new_signal(plat::StatusNotifierItem::kObjectPath, "org.kde.StatusNotifierItem", "NewIcon");
    GVariant* pixmaps = g_variant_ref_sink(icon.pixmapValue());
    benchmark::DoNotOptimize(g_variant_get_size(pixmaps));
    g_variant_unref(pixmaps);
    g_object_unref(signal);
}

void BM_TrayRingStep(benchmark::State& state) {
    auto view = std::make_shared<RingView>();
    plat::TrayIcon icon;
    int step = 0;
    for (auto _ : state) {
        step = (step + 1) % 23;
        view->setProgress(step / 22.0);
        if (icon.update(*view)) sendIcon(icon);
    }
}
BENCHMARK(BM_TrayRingStep)->Unit(benchmark::kMicrosecond);

void BM_TrayPositionWithoutRingMove(benchmark::State& state) {
    auto view = std::make_shared<RingView>();
    plat::TrayIcon icon;
    icon.update(*view);
    std::uint64_t sent = 0;
    plat::mixViewFingerprint(sent, *view);
    for (auto _ : state) {
        std::uint64_t now = 0;
        plat::mixViewFingerprint(now, *view);
        if (now != sent && icon.update(*view)) sendIcon(icon);
        benchmark::DoNotOptimize(now);
    }
}
BENCHMARK(BM_TrayPositionWithoutRingMove)->Unit(benchmark::kMicrosecond);

void BM_TrayIconsPerSong(benchmark::State& state) {
    constexpr int kSeconds = 200;
    int sent = 0;
    int atScale1 = 0;
    for (auto _ : state) {
        auto view = std::make_shared<RingView>();
        plat::TrayIcon icon;
        icon.update(*view);
        sent = 0;
        atScale1 = 0;
        for (int second = 1; second <= kSeconds; ++second) {
            const auto before = icon.pixmaps();
            view->setProgress(static_cast<double>(second) / kSeconds);
            if (!icon.update(*view)) continue;
            ++sent;
            sendIcon(icon);
            atScale1 += !(before[0] == icon.pixmaps()[0]);
        }
    }
    state.counters["icons_sent"] = sent;
    state.counters["icons_scale1"] = atScale1;
}
BENCHMARK(BM_TrayIconsPerSong)->Unit(benchmark::kMillisecond);

/// The wrapper's item and controller over the hub, as the program shows them.
struct ShownItem {
    ShownItem() {
        plat::setResourceFolder(std::filesystem::path(PLIMO_SOURCE_DIR) / "app" / "resources");
        StatusBarController::registerClasses(test::programViewContext());
        wrapper = StatusBarWrapper::create();
        hub().updateValue(plat::Value(22000), "playDuration", HubValueKind::PlayAttribute, false);
    }
    static AppNotifyCenter& hub() { return AppNotifyCenter::shared(); }
    /// A position update as the player sends it, and the main loop's turn
    /// after it, where the label follows.
    void position(double milliseconds) {
        hub().updateValue(plat::Value(milliseconds), "playPosition", HubValueKind::PlayAttribute, true);
        plat::RunLoop::main().runOnce();
    }
    plat::View& logo() const { return *wrapper->controller()->outlets().logoBtn; }

    std::shared_ptr<StatusBarWrapper> wrapper;
};

void BM_ControllerPositionWithoutRingMove(benchmark::State& state) {
    ShownItem item;
    plat::TrayIcon icon;
    item.position(5000);
    icon.update(item.logo());
    std::uint64_t sent = 0;
    plat::mixViewFingerprint(sent, item.logo());
    double at = 5000;
    for (auto _ : state) {
        at = at >= 5958 ? 5000 : at + 1000.0 / 24;  // within the same second
        item.position(at);
        std::uint64_t now = 0;
        plat::mixViewFingerprint(now, item.logo());
        if (now != sent && icon.update(item.logo())) sendIcon(icon);
    }
}
BENCHMARK(BM_ControllerPositionWithoutRingMove)->Unit(benchmark::kMicrosecond);

void BM_ControllerRingStep(benchmark::State& state) {
    ShownItem item;
    plat::TrayIcon icon;
    int second = 0;
    for (auto _ : state) {
        second = (second + 1) % 23;  // 22 s: each second is one point of the ring
        item.position(second * 1000.0);
        if (icon.update(item.logo())) sendIcon(icon);
    }
}
BENCHMARK(BM_ControllerRingStep)->Unit(benchmark::kMicrosecond);

}  // namespace
