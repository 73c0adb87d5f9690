#include "platform/app/ClassRegistry.h"
#include "platform/files/Bundle.h"
#include "platform/notify/NotificationCenter.h"
#include "platform/web/UrlProtocolRegistry.h"
#include "service/offline/ADZipURLProtocol.h"
#include "shell/AppDelegate.h"
#include "shell/mainform/MainFormController.h"
#include "windows/WindowManager.h"

#include "platform/desktop/DesktopFixture.h"
#include "platform/web/WebView.h"
#include "shell/support/QuietMainForm.h"
#include "support/ManualClockScope.h"
#include "support/Process.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <optional>
#include <regex>
#include <string>
#include <vector>

// The main form as the start-up opens it, in WebKit on a virtual display:
// the main-form procedure registers the package the build ships, served
// under "adzip", and opens its start page, which registers through the
// bridge.

namespace {

/// The main form as the main-form procedure opens it, with the package the
/// build ships; taken down again when the test ends.
class OpenedMainForm {
public:
    OpenedMainForm() : savedResources_(plat::resourceFolder()) {
        desktoptest::backend();
        plat::setResourceFolder(PLIMO_RESOURCES);
        const auto subscription = plat::NotificationCenter::defaultCenter().addObserver(
            kFrameIsReady, [&](const plat::Notification&) { frameIsReady = true; });
        form = test::openQuietMainForm();
    }
    ~OpenedMainForm() {
        if (form) {
            form->setDestroyWhenClose(true);
            WindowManager::shared().closeViewController(form);
        }
        plat::UrlProtocolRegistry::shared().unregisterClass(ADZipURLProtocol::kClassName);
        plat::ClassRegistry<plat::Responder>::shared().unregisterClass(MainFormController::kClassName);
        plat::ClassRegistry<plat::Responder>::shared().unregisterClass(WebViewController::kBuilderName);
        plat::setResourceFolder(savedResources_);
    }
    OpenedMainForm(const OpenedMainForm&) = delete;
    OpenedMainForm& operator=(const OpenedMainForm&) = delete;

    bool frameIsReady = false;
    std::shared_ptr<MainFormController> form;

private:
    const std::filesystem::path savedResources_;
};

std::string shownSize(GtkWindow* gtk) {
    int width = 0;
    int height = 0;
    gtk_window_get_size(gtk, &width, &height);
    return std::to_string(width) + "x" + std::to_string(height);
}

/// Where the window's top left shows on the screen, as the X server has it.
std::string shownPosition(const std::string& xid) {
    const std::string shell = test::runProcess({"xdotool", "getwindowgeometry", "--shell", xid}).output;
    static const std::regex kPosition(R"(X=(-?\d+)\nY=(-?\d+))");
    std::smatch match;
    return std::regex_search(shell, match, kPosition) ? match.str(1) + "," + match.str(2) : shell;
}

std::string modelSize(const plat::Window& window) {
    return std::to_string(std::lround(window.frame().width())) + "x" +
           std::to_string(std::lround(window.frame().height()));
}

/// The X id of the main form's window once its start page shows it and the
/// window manager has taken it on (GTK counts a window mapped once it asked;
/// the window manager says what it allows once it manages it); empty when
/// that does not happen.
std::string managedWindowId(const OpenedMainForm& opened, std::string& allowedActions) {
    const auto& form = opened.form;
    if (!form) return {};
    const auto window = form->window();
    const bool shown = desktoptest::runUntil(
        [&] {
            GtkWindow* gtk = desktoptest::gtkWindowOf(*window);
            return form->loadFinish() && gtk && gtk_widget_get_mapped(GTK_WIDGET(gtk));
        },
        test::scaled(std::chrono::seconds(30)));
    if (!shown) return {};
    const std::string xid = std::to_string(desktoptest::xidOf(*window));
    const bool managed = desktoptest::runUntil([&] {
        allowedActions = test::runProcess({"xprop", "-id", xid, "_NET_WM_ALLOWED_ACTIONS"}).output;
        return allowedActions.find("not found") == std::string::npos;
    });
    return managed ? xid : std::string{};
}

/// Serves one page under "adzip" in place of the package.
class OnePageProtocol final : public plat::UrlProtocolClass {
public:
    static constexpr const char* kName = "MainFormDesktopOnePage";
    explicit OnePageProtocol(std::string html) : html_(std::move(html)) {}
    bool canInitWithRequest(const std::string& url) const override { return url.starts_with("adzip://"); }
    void startLoading(const std::string&, plat::SchemeAnswer answer) const override {
        answer(plat::SchemeResponse{{html_.begin(), html_.end()}, "text/html"});
    }

private:
    const std::string html_;
};

}  // namespace

TEST(MainFormDesktop, TheWindowIsMappedOnlyOnceItsPageDrewItsFirstContent) {
    desktoptest::backend();
    WebViewController::registerBuilder();
    MainFormController::registerClass();
    // Blue alone is no content; the text the script writes is.
    plat::UrlProtocolRegistry::shared().registerClass(
        OnePageProtocol::kName, std::make_shared<OnePageProtocol>(R"(<html><body style="margin:0;background:#0000ff">
            <script>window.write = () => { document.body.append('plimo'); };</script></body></html>)"));

    WindowManager::shared().setFrameTypeStoryBoard({"", "Content", "", ""});
    WindowManager::shared().setUrlTypeName(WebViewController::kBuilderName);
    const auto form = MainFormController::getController();
    ASSERT_TRUE(form);
    form->loadwithParam(plat::Value{{"address", "y.plimo.com/late.html"}});
    ASSERT_TRUE(desktoptest::runUntil([&] { return form->loadFinish(); }, test::scaled(std::chrono::seconds(30))))
        << "the page never loaded";
    // Loaded before it was asked to show: the time limit has not begun.
    form->showWithHandler(nullptr);
    const auto window = form->window();
    ASSERT_TRUE(desktoptest::runUntil([&] { return desktoptest::gtkWindowOf(*window) != nullptr; }))
        << "the shown main form has no GTK window";
    GtkWidget* gtk = GTK_WIDGET(desktoptest::gtkWindowOf(*window));
    desktoptest::runUntil([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_FALSE(gtk_widget_get_mapped(gtk)) << "mapped while its loaded page had drawn nothing";

    bool written = false;
    form->webView()->webView()->evaluateJavaScript("write(), true", [&](const auto&) { written = true; });
    ASSERT_TRUE(desktoptest::runUntil([&] { return written; }));
    EXPECT_TRUE(desktoptest::runUntil([&] {
        return gtk_widget_get_mapped(gtk) && desktoptest::near(desktoptest::pixelAt(*window, 500, 600), {0, 0, 255});
    })) << "the window did not show its page once it drew: "
        << desktoptest::describe(desktoptest::pixelAt(*window, 500, 600));

    form->setDestroyWhenClose(true);
    WindowManager::shared().closeViewController(form);
    plat::UrlProtocolRegistry::shared().unregisterClass(OnePageProtocol::kName);
    plat::ClassRegistry<plat::Responder>::shared().unregisterClass(MainFormController::kClassName);
    plat::ClassRegistry<plat::Responder>::shared().unregisterClass(WebViewController::kBuilderName);
}

TEST(MainFormDesktop, OpensAtItsSizeWithTheShippedStartPageRegisteredThroughTheBridge) {
    OpenedMainForm opened;
    EXPECT_TRUE(opened.frameIsReady) << "the main form's loading did not post it";
    const auto& form = opened.form;
    ASSERT_TRUE(form) << "the procedure registered no main form";
    const auto window = form->window();
    EXPECT_EQ(window->alphaValue(), 0) << "visible before the page drew";
    ASSERT_TRUE(desktoptest::runUntil([&] { return form->loadFinish() && window->alphaValue() == 1; },
                                      test::scaled(std::chrono::seconds(30))))
        << "the start page never loaded and showed";
    const auto& delegate = form->webSuperCallDelegate();
    ASSERT_TRUE(delegate);
    EXPECT_TRUE(desktoptest::runUntil([&] { return delegate->registerStrings().has_value(); }))
        << "the start page did not register through the bridge";
    EXPECT_EQ(delegate->registerStrings().value_or(std::set<std::int64_t>{}), (std::set<std::int64_t>{21, 22, 23, 24}));

    GtkWindow* gtk = desktoptest::gtkWindowOf(*window);
    ASSERT_TRUE(gtk);
    EXPECT_TRUE(desktoptest::runUntil([&] { return shownSize(gtk) == "1000x690"; }))
        << "the window is " << shownSize(gtk);
}

TEST(MainFormDesktop, TheStartPageShowsTheWindowWithItsFirstPaintNotAtTheTimeLimit) {
    // The clock stands still, so the time limit never passes: only the
    // page's report of its first paint can show the window.
    test::ManualClockScope clock;
    OpenedMainForm opened;
    const auto& form = opened.form;
    ASSERT_TRUE(form) << "the procedure registered no main form";
    const auto window = form->window();
    EXPECT_TRUE(desktoptest::runUntil(
        [&] {
            GtkWindow* gtk = desktoptest::gtkWindowOf(*window);
            return window->alphaValue() == 1 && gtk && gtk_widget_get_mapped(GTK_WIDGET(gtk));
        },
        test::scaled(std::chrono::seconds(30))))
        << "the start page never reported its first paint";
}

struct WindowManagerKind {
    std::vector<std::string> command;
    std::string name;
};

void PrintTo(const WindowManagerKind& kind, std::ostream* out) { *out << kind.name; }

// Openbox grants full screen to any window; metacity, like the desktops
// built on it, only to windows it can resize.
// The window manager runs before the window first maps, as on a desktop:
// it reads the window's size limits when it takes the window on.
class MainFormUnderAWindowManager : public testing::TestWithParam<WindowManagerKind> {
protected:
    void SetUp() override {
        windowManager_.emplace(GetParam().command, GetParam().name);
        if (!windowManager_->running())
            GTEST_SKIP() << GetParam().name << " did not start on the test display (is it installed?)";
        opened_.emplace();
        xid_ = managedWindowId(*opened_, allowedActions_);
        ASSERT_FALSE(xid_.empty()) << "the main form did not show, or the window manager never took it on";
    }

    const std::shared_ptr<MainFormController>& form() const { return opened_->form; }

    std::optional<desktoptest::WindowManagerSession> windowManager_;
    std::optional<OpenedMainForm> opened_;
    std::string allowedActions_;
    std::string xid_;
};

INSTANTIATE_TEST_SUITE_P(, MainFormUnderAWindowManager,
                         testing::Values(WindowManagerKind{{"openbox", "--sm-disable"}, "Openbox"},
                                         WindowManagerKind{{"metacity"}, "Metacity"}),
                         [](const auto& info) { return info.param.name; });

TEST_P(MainFormUnderAWindowManager, AFullScreenTheWindowManagerStartsFillsTheScreenAndIsReportedAsTheProgramsOwn) {
    const auto& form = this->form();
    const std::string& xid = xid_;
    const auto window = form->window();
    GtkWindow* gtk = desktoptest::gtkWindowOf(*window);
    EXPECT_NE(allowedActions_.find("_NET_WM_ACTION_FULLSCREEN"), std::string::npos) << allowedActions_;

    // What the page's bridge hears of the main form, on the same road.
    struct Recorder : ViewNotifyObserver {
        std::vector<std::string> maxReports;
        void viewNotifyObserver(const std::string& name, const plat::Value& status) override {
            if (name == MainFormController::kName && status["max"].isBoolean())
                maxReports.push_back(status["max"].toBool() ? "max" : "not max");
        }
    };
    const auto recorder = std::make_shared<Recorder>();
    WindowManager::shared().addViewNotifyObserver(recorder);
    const auto windowManagerChange = [&](const char* change) {
        return [&xid, change] {
            return test::runProcess({"wmctrl", "-i", "-r", xid, "-b", std::string(change) + ",fullscreen"}).exitCode ==
                   0;
        };
    };
    const auto programsAction = [&] {
        window->toggleFullScreen();
        return true;
    };

    struct Case {
        const char* name;
        std::function<bool()> change;
        bool fullScreen;
        const char* report;
        const char* size;
    };
    // Leaving full screen gives the window back where it was.
    const std::string placed = shownPosition(xid);
    const Case cases[] = {
        {"window manager enters", windowManagerChange("add"), true, "max", "1280x800"},
        {"window manager leaves", windowManagerChange("remove"), false, "not max", "1000x690"},
        {"program enters", programsAction, true, "max", "1280x800"},
        {"program leaves", programsAction, false, "not max", "1000x690"},
    };
    for (const auto& c : cases) {
        recorder->maxReports.clear();
        ASSERT_TRUE(c.change()) << c.name;
        EXPECT_TRUE(desktoptest::runUntil([&] { return form->isFullScreen() == c.fullScreen; })) << c.name;
        EXPECT_EQ(recorder->maxReports, std::vector<std::string>{c.report}) << c.name;
        // The window's own frame follows GTK's size when its configure event
        // is handled, which a loaded machine may leave to a later turn.
        EXPECT_TRUE(desktoptest::runUntil([&] { return shownSize(gtk) == c.size && modelSize(*window) == c.size; },
                                          test::scaled(std::chrono::seconds(10))))
            << c.name << ": the window is " << shownSize(gtk) << ", the page is laid out for " << modelSize(*window);
        if (!c.fullScreen) {
            EXPECT_TRUE(desktoptest::runUntil([&] { return shownPosition(xid) == placed; }))
                << c.name << ": the window is at " << shownPosition(xid) << ", not back at " << placed;
        }
    }
    WindowManager::shared().removeViewNotifyObserver(recorder);
}

TEST_P(MainFormUnderAWindowManager, OutsideFullScreenTheWindowKeepsItsSizeWhenTheWindowManagerResizesIt) {
    const auto& form = this->form();
    const std::string& xid = xid_;
    GtkWindow* gtk = desktoptest::gtkWindowOf(*form->window());

    std::vector<std::string> configured;
    const auto handler =
        g_signal_connect(gtk, "configure-event", G_CALLBACK(+[](GtkWidget*, GdkEventConfigure* e, gpointer sizes) {
                             static_cast<std::vector<std::string>*>(sizes)->push_back(std::to_string(e->width) + "x" +
                                                                                      std::to_string(e->height));
                             return FALSE;
                         }),
                         &configured);
    ASSERT_EQ(test::runProcess({"wmctrl", "-i", "-r", xid, "-e", "0,-1,-1,1200,760"}).exitCode, 0);
    EXPECT_TRUE(desktoptest::runUntil([&] {
        return std::find(configured.begin(), configured.end(), "1200x760") != configured.end();
    })) << "the window manager did not resize it";
    EXPECT_TRUE(desktoptest::runUntil([&] { return !configured.empty() && configured.back() == "1000x690"; }))
        << "the window kept the window manager's size";
    EXPECT_EQ(shownSize(gtk), "1000x690");
    EXPECT_FALSE(form->isFullScreen());
    g_signal_handler_disconnect(gtk, handler);
}
