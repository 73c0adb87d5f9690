#pragma once

#include "service/update/UpdateViewModel.h"
#include "windows/CommonViewController.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class ZQButton;
namespace plat {
class TextField;
}

/// The update prompt: the answer of an update check with its choices
/// (update now, later or remind me tomorrow, got it), in a content window
/// of the window registry under "UpdateView".
///
/// Thread contract: main thread only, except where a method says otherwise.
class UpdateViewController : public CommonViewController {
public:
    /// Prompt kinds.
    static constexpr std::uint64_t kLatest = 0;
    static constexpr std::uint64_t kOffered = 1;
    static constexpr std::uint64_t kFailed = 4;
    /// The day remind me tomorrow was chosen, as "MMdd" read as a number.
    static constexpr const char* kRememberKey = "kKeyOfRememberNotNotifToday_Date";

    static const char* name() { return "UpdateView"; }
    /// Registers the interfaces "UpdateView" and "UpdatingView" and the
    /// native counterpart "UpdateViewController" that pages reach.
    static void registerClasses();

    /// The registered prompt, or a new one in a content window.
    static std::shared_ptr<UpdateViewController> getControllerWithoutRequest();
    /// The same, after starting a manual check whose answer it shows.
    static std::shared_ptr<UpdateViewController> getController();
    /// Whether the automatic check may run today. Any thread.
    static bool shouldCheckUpdate();
    /// The automatic check: asks, and shows the prompt only when an update
    /// is offered. Any thread.
    static void checkUpdateAutomatically();
    /// Today's month and day as "MMdd" read as a number, in local time.
    static std::int64_t todayMonthDay();

    void showWithHandler(std::function<void()> handler) override;
    void hideWithHandler(std::function<void()> handler) override;

    const UpdateViewModel& viewModel() const { return viewModel_; }
    void setViewModel(const UpdateViewModel& model);
    std::uint64_t type() const { return type_; }
    void setType(std::uint64_t type);
    void refreshUpdateViewType();
    void setContent(const std::vector<std::string>& lines);

    void updateClick();
    void cancelClick();
    void update();
    void cancel();

    const std::shared_ptr<plat::TextField>& textField() const { return textField_; }
    const std::shared_ptr<ZQButton>& leftButton() const { return leftButton_; }
    const std::shared_ptr<ZQButton>& rightButton() const { return rightButton_; }

    void loadControllerCompleted() override;
    void loadView() override;
    void viewDidLoad() override;

private:
    void _innerDownloadInstallPackage();

    UpdateViewModel viewModel_;
    std::uint64_t type_ = kLatest;
    std::shared_ptr<plat::View> needUpdateView_;
    std::shared_ptr<plat::TextField> textField_;
    std::shared_ptr<ZQButton> leftButton_;
    std::shared_ptr<ZQButton> rightButton_;
};
