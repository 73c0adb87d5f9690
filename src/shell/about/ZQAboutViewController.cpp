/*
 * Builds the About content in two passes and opens its links. loadView makes the labels and
 * buttons inside a root of fixed size; viewDidLoad then fills in the texts, places the links by
 * their measured titles and connects them, so it relies on the members loadView has set. A click
 * travels from the button through its action name to this controller, which hands the page's
 * address to the workspace.
 */
#include "shell/about/ZQAboutViewController.h"

#include "foundation/LogHelper.h"
#include "foundation/controls/PolymButton.h"
#include "foundation/conveniences/ColorConveniences.h"
#include "foundation/identity/AppBundleInfo.h"
#include "platform/controls/TextField.h"
#include "platform/graphics/TextHooks.h"
#include "platform/layer/Layer.h"
#include "platform/runloop/Clock.h"
#include "platform/system/Workspace.h"
#include "shell/about/DestructionLog.h"
#include "shell/web/TrustedPages.h"

#include <cctype>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <ctime>

namespace {

constexpr const char* kAboutLogModule = "About";
constexpr const char* kLinkColour = "#0090FF";
constexpr double kLinkPressedOpacity = 0.3;
constexpr double kBackgroundGrey = 236.0 / 255.0;
constexpr double kWidth = 380;
constexpr double kHeight = 280;
constexpr double kLinkGap = 24;
constexpr double kLinkHeight = 20;
constexpr double kLinkY = 74;

std::shared_ptr<plat::TextField> label(const plat::Rect& frame, plat::Font font, const plat::Color& colour) {
    auto field = std::make_shared<plat::TextField>(frame);
    field->setEditable(false);
    field->setSelectable(false);
    field->setBordered(false);
    field->setBezeled(false);
    field->setDrawsBackground(false);
    field->setAlignment(plat::TextAlignment::center);
    field->setFont(std::move(font));
    field->setTextColor(colour);
    return field;
}

// Made with zero x and width, which placeLinks sets once the title can be measured. Hover keeps
// the normal colour; only a press changes it, fading to 0.3.
std::shared_ptr<PolymButton> link(const std::string& title) {
    auto button = PolymButton::create({0, kLinkY, 0, kLinkHeight});
    button->setFont(plat::Font::systemFont(12));
    button->normalTextColor = colorFromHexString(kLinkColour);
    button->hoverTextColor = colorFromHexString(kLinkColour);
    button->downTextColor = colorFromHexString(kLinkColour, kLinkPressedOpacity);
    button->setTitleText(title);
    return button;
}

// Title-only buttons draw their title from x = 0: each is as wide as its
// title, and the two stand centred side by side.
void placeLinks(PolymButton& left, PolymButton& right) {
    // Rounded up so that a fractional text width does not clip the title; a button without a title
    // counts as 0 wide.
    const auto widthOf = [](const PolymButton& button) {
        const auto title = button.attributedTitleText();
        return title ? std::ceil(plat::measureText(*title, button.font()).width) : 0.0;
    };
    const double leftWidth = widthOf(left);
    const double rightWidth = widthOf(right);
    // Titles 48 wide each give (380 - 48 - 24 - 48) / 2 = 130: the left link spans 130 to 178, the
    // right one 202 to 250, leaving 130 on either side.
    const double x = std::round((kWidth - leftWidth - kLinkGap - rightWidth) / 2);
    left.setFrame({x, kLinkY, leftWidth, kLinkHeight});
    right.setFrame({x + leftWidth + kLinkGap, kLinkY, rightWidth, kLinkHeight});
    left.updateTrackingAreas();
    right.updateTrackingAreas();
}

void openPage(const std::string& url) {
    if (const auto error = plat::Workspace::current()->openURL(url)) {
        PLIMO_LOG_ERROR(kAboutLogModule, "page not opened: %s %s", url.c_str(),
                        error->localizedDescription().value_or(error->domain()).c_str());
    }
}

int currentYear() {
    const std::time_t now = std::chrono::system_clock::to_time_t(plat::wallClockNow());
    std::tm local{};
    localtime_r(&now, &local);
    // tm_year counts from 1900, and the local time zone decides when the year turns.
    return local.tm_year + 1900;
}

}  // namespace

ZQAboutViewController::~ZQAboutViewController() { logDestruction(); }

std::string ZQAboutViewController::versionText(std::string_view shortVersion, std::string_view bundleVersion) {
    // Without a dot rfind gives npos, and npos + 1 wraps to 0, so the whole string is taken:
    // "5.1.7" yields "7", "42" stays "42", and "5." yields an empty part that reads as 0.
    const std::string_view last = bundleVersion.substr(bundleVersion.rfind('.') + 1);
    // Stays 0 unless the part begins with a digit; without that test from_chars would also accept
    // a minus sign, and "-5" would show as a negative build.
    long build = 0;
    // Its leading digits; a number past the range saturates, as the
    // system's integer reading does.
    if (!last.empty() && std::isdigit(static_cast<unsigned char>(last.front())) &&
        std::from_chars(last.data(), last.data() + last.size(), build).ec == std::errc::result_out_of_range) {
        // from_chars leaves its output untouched on overflow, so without this a huge build would
        // show as 00.
        build = LONG_MAX;
    }
    char buffer[48];
    std::snprintf(buffer, sizeof buffer, "%02ld", build);
    return "版本 " + std::string(shortVersion) + " Build " + buffer;
}

std::string ZQAboutViewController::copyrightText(int year) {
    return "Copyright © 2014-" + std::to_string(year) + " Plimo. All Rights Reserved.";
}

std::string ZQAboutViewController::privacyURL() { return std::string(kServiceMobileWebAddress) + kPrivacyPath; }

std::string ZQAboutViewController::userAgreementURL() {
    return std::string(kServiceMobileWebAddress) + kUserAgreementPath;
}

void ZQAboutViewController::loadView() {
    auto root = std::make_shared<plat::View>(plat::Rect{0, 0, kWidth, kHeight});
    // viewDidLoad paints the background through view()->layer(), so the root has to be
    // layer-backed by then.
    root->setWantsLayer(true);
    appName_ = label({0, 176, kWidth, 24}, plat::Font::boldSystemFont(16), plat::Color::black());
    version_ = label({0, 146, kWidth, 20}, plat::Font::systemFont(12), plat::Color::grey(0.35, 1));
    copyright_ = label({0, 30, kWidth, 18}, plat::Font::systemFont(11), plat::Color::grey(0.5, 1));
    privacy_ = link("隐私协议");
    user_ = link("用户协议");
    for (const std::shared_ptr<plat::View>& view :
         std::initializer_list<std::shared_ptr<plat::View>>{appName_, version_, copyright_, privacy_, user_}) {
        root->addSubview(view);
    }
    setView(std::move(root));
}

void ZQAboutViewController::viewDidLoad() {
    view()->layer()->setBackgroundColor(plat::Color::grey(kBackgroundGrey, 1));
    const auto& bundle = AppBundleInfo::main();
    appName_->setStringValue("Plimo音乐");
    version_->setStringValue(versionText(bundle.shortVersionString, bundle.version));
    copyright_->setStringValue(copyrightText(currentYear()));
    placeLinks(*privacy_, *user_);

    const auto self = std::static_pointer_cast<plat::Responder>(shared_from_this());
    // The names answered here must match the setAction strings below. The lambdas capture plain
    // this, since a shared pointer stored in the controller's own answers would keep it alive.
    answerAction("goPrivacy:", [this](const plat::Object*) { goPrivacy(); });
    answerAction("goUser:", [this](const plat::Object*) { goUser(); });
    privacy_->setTarget(self);
    privacy_->setAction("goPrivacy:");
    user_->setTarget(self);
    user_->setAction("goUser:");
}

void ZQAboutViewController::goPrivacy() { openPage(privacyURL()); }

void ZQAboutViewController::goUser() { openPage(userAgreementURL()); }
