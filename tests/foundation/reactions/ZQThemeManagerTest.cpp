/*
 * Checks how the dark flag follows the desktop's interface style and the system version, and how a
 * style change is passed on. A test writes the style to the global defaults domain, posts the
 * distributed notification and runs the main loop until the manager's own announcement arrives at
 * the default centre. The style key and the emulated version are process-wide, so both are reset
 * after a test. The tests call ZQThemeManager::shared() before changing the style, so the manager
 * exists when the change is posted.
 */
#include "foundation/reactions/ZQMacCommon.h"
#include "foundation/reactions/ZQThemeManager.h"
#include "platform/app/UserDefaults.h"
#include "platform/runloop/RunLoop.h"
#include "platform/system/SystemInfo.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

using plat::Value;

constexpr const char* kStyle = "AppleInterfaceStyle";

class ZQThemeManagerTest : public testing::Test {
protected:
    void TearDown() override {
        plat::SystemInfo::emulate(std::nullopt);
        domain.removeObjectForKey(kStyle);
    }

    void emulate(std::int64_t major, std::int64_t minor) {
        plat::SystemInfo::emulate(plat::SystemInfo::Emulation{{major, minor, 0}, std::nullopt, std::nullopt});
    }

    // Sets the style as the desktop would, announces it, and waits for the
    // manager's own announcement on the main thread.
    Value changeStyle(const Value& style) {
        if (style.isAbsent()) {
            domain.removeObjectForKey(kStyle);
        } else {
            domain.setObject(kStyle, style);
        }
        // The optional tells "nothing announced yet" from an announcement whose object is an
        // absent value.
        std::optional<Value> object;
        // Subscribed before the post, so the announcement cannot slip by. The handler writes to a
        // local, which is declared first and therefore outlives the subscription.
        auto subscription = plat::NotificationCenter::defaultCenter().addObserver(
            kAppleInterfaceThemeChanged, [&](const plat::Notification& n) { object = n.object; });
        plat::NotificationCenter::distributedCenter().post(kAppleInterfaceThemeChangedNotification, "desktop");
        EXPECT_TRUE(plat::RunLoop::main().runUntil([&] { return object.has_value(); }))
            << "no theme change announced within 5 s";
        return object.value_or(Value());
    }

    plat::UserDefaults& domain = plat::UserDefaults::globalDomain();
};

TEST_F(ZQThemeManagerTest, DarkInterfaceStyleIsTheTextDarkInAnyCase) {
    // The whole text has to match apart from case: "darker" fails although it begins with "dark",
    // and so do a number and a missing key.
    const std::vector<std::pair<Value, bool>> cases = {
        {Value("Dark"), true},    {Value("dark"), true}, {Value("DARK"), true}, {Value("Light"), false},
        {Value("darker"), false}, {Value(1), false},     {Value(), false},
    };
    for (const auto& [style, dark] : cases) {
        if (style.isAbsent()) {
            domain.removeObjectForKey(kStyle);
        } else {
            domain.setObject(kStyle, style);
        }
        EXPECT_EQ(ZQThemeManager::isDarkInterfaceStyle(), dark) << style.description();
    }
}

TEST_F(ZQThemeManagerTest, ThemeChangeRefreshesTheFlagAndIsPassedOnWithItsObject) {
    emulate(10, 15);
    ZQThemeManager::shared();
    EXPECT_EQ(changeStyle(Value("Dark")), Value("desktop"));
    EXPECT_TRUE(ZQThemeManager::isDark());
    changeStyle(Value());
    EXPECT_FALSE(ZQThemeManager::isDark());
    // The flag is the cached one: a store change alone is not seen.
    domain.setObject(kStyle, Value("Dark"));
    EXPECT_FALSE(ZQThemeManager::isDark());
}

TEST_F(ZQThemeManagerTest, FromSystemVersion11OnIsDarkWhateverTheAppearance) {
    ZQThemeManager::shared();
    // The cached flag is set to light first, so a dark answer below can come from the version
    // alone.
    changeStyle(Value("Light"));
    // 10.16 counts together with 11.0, while 10.15 does not.
    const std::vector<std::tuple<std::int64_t, std::int64_t, bool>> versions = {
        {10, 15, false}, {10, 16, true}, {11, 0, true}, {6, 1, false}};
    for (const auto& [major, minor, bigSur] : versions) {
        // No theme change is announced between the rounds, so isDark has to consult the version at
        // the time of the call instead of caching it with the style.
        emulate(major, minor);
        EXPECT_EQ(ZQMacCommon::isBigSur(), bigSur) << major << "." << minor;
        EXPECT_EQ(ZQThemeManager::isDark(), bigSur) << major << "." << minor;
    }
}

}  // namespace
