// The hub's hot paths: one play attribute fanned out to 20 listeners (the
// position runs 24 times a second), and the settings save the main thread
// waits for.
#include "foundation/config/DefaultConfig.h"
#include "foundation/hub/AppNotifyCenter.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <unistd.h>

namespace {

// Adds up the values it hears, which gives every delivery a small effect that can be observed
// after the loop.
class CountingListener : public AppNotifyDelegate {
public:
    void notifyPlay(const std::string&, const plat::Value& value) override { sum += value.toDouble(); }
    double sum = 0;
};

void PlayAttributeToTwentyListeners(benchmark::State& state) {
    AppNotifyCenter hub(AppNotifyCenter::Services{});
    // Holds a reference to each listener for the whole run, so all twenty stay alive however the
    // hub refers to them.
    std::vector<std::shared_ptr<CountingListener>> listeners;
    for (int i = 0; i < 20; ++i) {
        listeners.push_back(std::make_shared<CountingListener>());
        hub.addNotifyWithDelegate(listeners.back());
    }
    double position = 0;
    for (auto _ : state) {
        // The position grows with each pass, so no update repeats the value before it. A step of
        // 41.7 is about 1000 / 24, the milliseconds between two reports at 24 a second.
        hub.updateValue(plat::Value(position += 41.7), "playPosition", HubValueKind::PlayAttribute, true);
    }
    benchmark::DoNotOptimize(listeners.front()->sum);
}
BENCHMARK(PlayAttributeToTwentyListeners);

void SynchronousSettingsSave(benchmark::State& state) {
    // The process id keeps two runs at the same time out of each other's folder, which is deleted
    // at the end.
    const auto folder = std::filesystem::temp_directory_path() / ("plimo-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const auto file = folder / "config.plist";
    AppNotifyCenter hub(AppNotifyCenter::Services{});
    const plat::Value defaults = DefaultConfig::defaultConfig(file);
    hub.readConfigFile(file, defaults);
    // Store every default and a few window sections: a file of about 5 KB.
    for (const auto& [section, values] : defaults.dictionary()) {
        hub.updateValue(values, section, HubValueKind::Settings, false);
    }
    for (const char* window : {"MainForm", "MiniView", "DesktopView", "FullView", "PortraitView"}) {
        hub.updateValue(plat::Value{{"size", plat::Value{{"width", 1080.0}, {"height", 720.0}}},
                                    {"position", plat::Value{{"x", 100.0}, {"y", 80.0}}}},
                        window, HubValueKind::Settings, false);
    }
    hub.stop();
    // This overload of file_size throws when the file is missing, so the settings must have
    // reached the disk by now; that is why the size is read after stop() and not straight after
    // the updates.
    state.counters["file_bytes"] = static_cast<double>(std::filesystem::file_size(file));
    for (auto _ : state) hub.saveConfigIfNeed();
    std::filesystem::remove_all(folder);
}
BENCHMARK(SynchronousSettingsSave)->Unit(benchmark::kMillisecond);

}  // namespace
