#pragma once

#include "windows/CommonViewController.h"

#include <memory>
#include <string>

class FullView;
class WindowManager;

/// The short control bar's controller: the registry keeps it under
/// "FullView" and embeds its view into the now-playing page, centred on the
/// page's bottom edge. Each close drops it, so each show makes a new one.
/// Its buttons send the play commands to the page.
///
/// Thread contract: main thread only.
class FullViewController : public CommonViewController {
public:
    static constexpr const char* kName = "FullView";
    static std::string name() { return kName; }

    /// The interface "FullView" and the native class "FullViewController",
    /// whose instance is the bar `windows` keeps, else a new one embedded as
    /// a view: the page makes its bar by that name.
    static void registerClasses(WindowManager& windows);

    std::shared_ptr<FullView> fullView();

    void loadView() override;
    /// Places the bar on the page's bottom edge, then shows it in the page.
    void showWithHandler(std::function<void()> handler) override;
    void hideWithHandler(std::function<void()> handler) override;

    void preClick();
    void playClick();
    void nextClick();
    void likeClick();
    void modeClick();
    void deleteClick();

private:
    void answerButtons();
};
