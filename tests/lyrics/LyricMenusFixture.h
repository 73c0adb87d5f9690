#pragma once

#include "foundation/controls/ControlsFixture.h"
#include "foundation/hub/AppNotifyCenter.h"
#include "lyrics/float/PortraitLyricActions.h"
#include "lyrics/settings/LyricSettingView.h"
#include "platform/view/EventInjector.h"
#include "windows/CommonViewController.h"
#include "windows/WindowManager.h"

#include <sstream>
#include <string>
#include <vector>

namespace lyric_menus_test {

/// Whether `fc-list : family` output names `family` exactly, among the
/// comma-separated names of its lines.
inline bool installedPerFcList(const std::string& listing, const std::string& family) {
    std::istringstream lines(listing);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream names(line);
        for (std::string name; std::getline(names, name, ',');) {
            if (name == family) return true;
        }
    }
    return false;
}

/// Hears every settings change, as a lyric view does, or only those meant
/// for the page, as the page's listener does.
class SettingsListener : public AppNotifyDelegate {
public:
    explicit SettingsListener(bool isPage = false) : isPage_(isPage) {}
    void notifyConfig(const std::string& key, const plat::Value& value) override { heard.emplace_back(key, value); }
    bool isWebViewWebSuperCallDelegate() const override { return isPage_; }
    std::vector<std::pair<std::string, plat::Value>> heard;

private:
    bool isPage_;
};

/// The now-playing page as far as the lyric menus reach it.
class PortraitProbe : public CommonViewController, public PortraitLyricActions {
public:
    void loadView() override { setView(std::make_shared<plat::View>(plat::Rect{0, 0, 100, 100})); }
    void setLyricMode(PortraitLyricLayout mode) override {
        calls.push_back("mode " + std::to_string(static_cast<int>(mode)));
    }
    void setOffset(int milliseconds) override { calls.push_back("offset " + std::to_string(milliseconds)); }
    void setPortraitViewMode(PortraitBackground mode) override {
        calls.push_back("view " + std::to_string(static_cast<int>(mode)));
    }
    plat::Observable<PortraitBackground>& portraitViewModeChanges() override { return viewMode; }
    PortraitBackground storedBackgroundType() const override { return viewMode.get(); }
    std::vector<std::string> calls;
    plat::Observable<PortraitBackground> viewMode{PortraitBackground::kAlbum};
};

/// A window test on the manual clock whose "Lyric" settings start from the
/// defaults, with the main queue's and the idle work run by `settle`.
class MenusTest : public controls_test::ControlsTest {
protected:
    void SetUp() override {
        ControlsTest::SetUp();
        storeLyric(plat::Dictionary{{"color", "4cf0ff"}, {"fontSize", 16}, {"fontFamily", "苹方-简"}});
    }

    static void storeLyric(plat::Value entries) {
        AppNotifyCenter::shared().updateValue(std::move(entries), "Lyric", HubValueKind::Settings, false);
    }

    /// Runs passes until queued main and idle work has run, time standing.
    void settle() {
        for (int pass = 0; pass < 6; ++pass) plat::RunLoop::main().runOnce();
    }

    /// A click at a point of `window`'s content.
    static void click(const plat::Window& window, const plat::Point& inWindow) {
        const plat::Point at = window.convertPointToScreen(inWindow);
        plat::EventInjector::mouseDown(at);
        plat::EventInjector::mouseUp(at);
    }
    /// The centre of `view` in screen coordinates.
    static plat::Point screenCentre(const plat::View& view) {
        const plat::Rect inWindow = view.convertRectToView(view.bounds(), nullptr);
        return view.window()->convertPointToScreen({inWindow.midX(), inWindow.midY()});
    }
};

}  // namespace lyric_menus_test
