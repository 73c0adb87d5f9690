#pragma once

#include "library/files/FilesServices.h"
#include "library/files/ScanningFilesViewController.h"
#include "platform/controls/ProgressIndicator.h"
#include "platform/controls/TextField.h"
#include "platform/view/View.h"
#include "platform/view/ViewController.h"
#include "platform/view/Window.h"
#include "player/playback/PlayingInfo.h"
#include "support/Gate.h"

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace test {

/// The page as the library's file handling sees it; records on the main thread.
class RecordingSongsPage final : public LocalSongsPage {
public:
    struct Batch {
        plat::Array songs;
        int openType;
    };
    void playLocalFiles(const plat::Array& songs, int openType) override { batches.push_back({songs, openType}); }
    std::vector<Batch> batches;
};

/// A window registry that hosts each controller in a plain window and
/// records what is asked of it, with what the scanning window shows.
class RecordingWindows final : public ScanningWindows {
public:
    std::shared_ptr<plat::ViewController> getViewController(std::string_view name) override {
        const auto found = controllers.find(std::string(name));
        return found == controllers.end() ? nullptr : found->second;
    }
    bool viewController(std::string_view name, const std::shared_ptr<plat::ViewController>& controller,
                        int frameType) override {
        events.push_back("make " + std::string(name) + " " + std::to_string(frameType));
        auto window = plat::Window::create(controller->view()->frame(), plat::kWindowStyleTitled);
        window->setContentViewController(controller);
        window->setDelegate(std::dynamic_pointer_cast<plat::WindowDelegate>(controller));
        windows[controller.get()] = window;
        controllers[std::string(name)] = controller;
        return true;
    }
    void showViewController(std::string_view name, std::string_view parentName, int showType) override {
        events.push_back("show " + std::string(parentName) + " " + std::to_string(showType));
        if (const auto scanning = std::dynamic_pointer_cast<ScanningFilesViewController>(getViewController(name))) {
            spinningWhenShown = scanning->indicator()->isAnimating();
        }
        ++shown;
    }
    void closeViewController(std::string_view name) override {
        events.push_back("close");
        ++closed;
        controllers.erase(std::string(name));
    }

    std::vector<std::string> events;
    std::map<std::string, std::shared_ptr<plat::ViewController>> controllers;
    std::map<const plat::ViewController*, std::shared_ptr<plat::Window>> windows;
    bool spinningWhenShown = false;
    int shown = 0;
    int closed = 0;
};

/// Installs recording services for a test and removes them after it.
class InstalledFilesServices {
public:
    InstalledFilesServices() {
        installFilesServices({page, windows, [loaded = mainFormDidLoad] { return loaded->load(); }});
    }
    ~InstalledFilesServices() { installFilesServices({}); }
    InstalledFilesServices(const InstalledFilesServices&) = delete;
    InstalledFilesServices& operator=(const InstalledFilesServices&) = delete;

    const std::shared_ptr<RecordingSongsPage> page = std::make_shared<RecordingSongsPage>();
    const std::shared_ptr<RecordingWindows> windows = std::make_shared<RecordingWindows>();
    // Shared: a collector may still ask after the test.
    const std::shared_ptr<std::atomic<bool>> mainFormDidLoad = std::make_shared<std::atomic<bool>>(false);
};

/// A song-hash store that holds the thread asking for the `holdAt`-th hash
/// (counting from 1) until `release` opens, after telling `reached`.
class HoldingHashStore final : public PlayingSongHashStore {
public:
    explicit HoldingHashStore(int holdAt) : holdAt_(holdAt) {}
    std::optional<std::string> hashWithPath(const std::filesystem::path&) override {
        if (++asked_ == holdAt_) {
            reached.open();
            release.wait();
        }
        return std::nullopt;
    }
    void setHash(const std::string&, const std::filesystem::path&) override {}

    Gate reached;
    Gate release;

private:
    const int holdAt_;
    std::atomic<int> asked_{0};
};

}  // namespace test
