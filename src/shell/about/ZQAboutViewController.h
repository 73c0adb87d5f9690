#pragma once

#include "platform/view/ViewController.h"

#include <memory>
#include <string>
#include <string_view>

class PolymButton;
namespace plat {
class TextField;
}

/// The About window's content: the product name, version and build, a
/// copyright line up to the current year, and links to the privacy policy
/// and the user agreement, which open in the user's browser.
///
/// Thread contract: main thread only.
class ZQAboutViewController final : public plat::ViewController {
public:
    static constexpr const char* kPrivacyPath = "/html/privacy.html";
    static constexpr const char* kUserAgreementPath = "/html/service.html";

    ~ZQAboutViewController() override;

    /// "版本 <short version> Build <build>": the build is the last
    /// dot-separated part of `bundleVersion` read as an integer (its leading
    /// digits, 0 without any), at least two digits.
    static std::string versionText(std::string_view shortVersion, std::string_view bundleVersion);
    /// The copyright line, its year range ending in `year`.
    static std::string copyrightText(int year);
    static std::string privacyURL();
    static std::string userAgreementURL();

    void loadView() override;
    void viewDidLoad() override;

    void goPrivacy();
    void goUser();

    const std::shared_ptr<plat::TextField>& appName() const { return appName_; }
    const std::shared_ptr<plat::TextField>& version() const { return version_; }
    const std::shared_ptr<plat::TextField>& copyright() const { return copyright_; }
    const std::shared_ptr<PolymButton>& privacy() const { return privacy_; }
    const std::shared_ptr<PolymButton>& user() const { return user_; }

private:
    std::shared_ptr<plat::TextField> appName_;
    std::shared_ptr<plat::TextField> version_;
    std::shared_ptr<plat::TextField> copyright_;
    std::shared_ptr<PolymButton> privacy_;
    std::shared_ptr<PolymButton> user_;
};
