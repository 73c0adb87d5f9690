/*
 * Checks that the defaults store writes each change to its property list and reads it back, and
 * that the application's home directory follows the environment. The tests close one store and
 * open another on the same file, so that what the second answers can only come from disk. Failed
 * or refused changes are told by the result of setObject.
 */
#include "platform/app/UserDefaults.h"
#include "platform/files/ApplicationHome.h"
#include "platform/files/PropertyListFile.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>

using plat::Value;

TEST(UserDefaults, PersistsChangesAndAnswersRegisteredDefaults) {
    test::TempDir dir;
    const auto file = dir / "Preferences" / "defaults.plist";
    {
        plat::UserDefaults defaults(file);
        defaults.registerDefaults(Value{{"Key4UserWebView", false}, {"count", 3}});
        // Nothing was set for this key, so the answer comes from the registered defaults.
        EXPECT_EQ(defaults.integerForKey("count"), 3);
        EXPECT_TRUE(defaults.setObject("Key4UserWebView", true));
        EXPECT_TRUE(defaults.setObject("SyncEventID", 1234567890123));
        EXPECT_TRUE(defaults.setObject("gone", "x"));
        EXPECT_TRUE(defaults.removeObjectForKey("gone"));
    }
    // Registered defaults are never written.
    EXPECT_EQ(plat::plist::readFile(file), (Value{{"Key4UserWebView", true}, {"SyncEventID", 1234567890123}}));

    plat::UserDefaults reopened(file);
    EXPECT_TRUE(reopened.boolForKey("Key4UserWebView"));
    EXPECT_EQ(reopened.integerForKey("SyncEventID"), 1234567890123);
    // Registered defaults belong to the store they were given to; this one has none, and "count"
    // was not in the file.
    EXPECT_TRUE(reopened.objectForKey("count").isAbsent());
    EXPECT_TRUE(reopened.objectForKey("gone").isAbsent());
}

TEST(UserDefaults, UnwritableFileReportsFailureButKeepsTheValue) {
    // /dev/null is not a directory, so no file can be made beneath it, whatever rights the test
    // runs with.
    plat::UserDefaults defaults("/dev/null/defaults.plist");
    EXPECT_FALSE(defaults.setObject("k", 1));
    EXPECT_EQ(defaults.integerForKey("k"), 1);
}

TEST(ApplicationHome, FollowsTheEnvironment) {
    const char* saved = std::getenv("PLIMO_HOME");
    setenv("PLIMO_HOME", "/tmp/plimo-home", 1);
    EXPECT_EQ(plat::applicationHome(), "/tmp/plimo-home");
    // PLIMO_HOME is taken as it stands and goes first; XDG_DATA_HOME comes next, with "plimo"
    // appended.
    unsetenv("PLIMO_HOME");
    setenv("XDG_DATA_HOME", "/tmp/xdg", 1);
    EXPECT_EQ(plat::applicationHome(), "/tmp/xdg/plimo");
    unsetenv("XDG_DATA_HOME");
    // With neither variable set the base depends on the user, so only the last component is
    // checked.
    EXPECT_EQ(plat::applicationHome().filename(), "plimo");
    if (saved) setenv("PLIMO_HOME", saved, 1);
}

TEST(UserDefaults, ValuesAPropertyListCannotHoldAreRefusedAndLaterChangesAreWritten) {
    test::TempDir dir;
    const auto file = dir / "defaults.plist";
    {
        plat::UserDefaults defaults(file);
        ASSERT_TRUE(defaults.setObject("a", 1));
        testing::internal::CaptureStderr();
        // Null, whether alone or deep inside an array, and a plain object have no property-list
        // form. A refusal leaves the earlier value in place, so "a" is still 1 below.
        EXPECT_FALSE(defaults.setObject("a", Value::null()));
        EXPECT_FALSE(defaults.setObject("b", Value{{"list", Value(plat::Array{Value(1), Value::null()})}}));
        EXPECT_FALSE(defaults.setObject("c", Value(std::make_shared<plat::Object>())));
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_NE(said.find("\"a\" refused"), std::string::npos) << said;
        EXPECT_NE(said.find("\"c\" refused"), std::string::npos) << said;
        EXPECT_EQ(defaults.objectForKey("a"), Value(1));
        EXPECT_TRUE(defaults.objectForKey("b").isAbsent());
        // A refused value left in the store could spoil this save as well; its success shows that
        // none stayed behind.
        EXPECT_TRUE(defaults.setObject("d", "later"));
    }
    plat::UserDefaults reread(file);
    EXPECT_EQ(reread.objectForKey("a"), Value(1));
    EXPECT_EQ(reread.objectForKey("d"), Value("later"));
}
