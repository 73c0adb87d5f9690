/*
 * Pins the settings store and the defaults behind it. ConfigInfo loads the dictionary sections of
 * a property list, answers from stored values before defaults, and saves only what is stored. A
 * file or section of the wrong shape is logged and copied aside while loading, before a save can
 * replace it. DefaultConfig builds the defaults and lays the file's stored Base section over them,
 * reading it once per process, so the tests that depend on that reading run in a child process.
 * Python's plistlib acts as an independent reader and writer of the format.
 */
#include "foundation/config/ConfigInfo.h"
#include "foundation/config/DefaultConfig.h"
#include "foundation/config/SimpleType.h"
#include "foundation/log/LogAppender.h"
#include "platform/files/AtomicFile.h"
#include "platform/files/PropertyListFile.h"
#include "platform/files/UnreadableFile.h"
#include "platform/value/Json.h"

#include "LogFolder.h"
#include "support/Files.h"
#include "support/Process.h"
#include "support/TempDir.h"
#include "support/UnreadableSamples.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <regex>

using plat::Value;

namespace {

// Writes a settings file with Python's plistlib: a number beside two sections.
void writeFixture(const test::TempDir& dir, const std::filesystem::path& file) {
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // script before Python runs it.
    std::ofstream(dir / "w.py") << R"(
import plistlib, sys
with open(sys.argv[1], "wb") as f:
    plistlib.dump({"Version": 3, "Base": {"PlayMode": 2, "Guid": "STORED-GUID"}, "Lyric": {"fontSize": 20}}, f)
)";
    // A failed ASSERT leaves only this function, which has to return void for it to compile; the
    // calling test carries on.
    ASSERT_EQ(test::runProcess({"python3", (dir / "w.py").string(), file.string()}).exitCode, 0);
}

// Goes through Python and JSON, so a file that only plat::plist can read does not pass. Output
// that does not parse gives Value(), which then fails the caller's comparison.
Value readWithPython(const test::TempDir& dir, const std::filesystem::path& file) {
    std::ofstream(dir / "r.py") << R"(
import plistlib, sys, json
with open(sys.argv[1], "rb") as f:
    print(json.dumps(plistlib.load(f)))
)";
    const auto out = test::runProcess({"python3", (dir / "r.py").string(), file.string()});
    return plat::json::parse(out.output).value_or(Value());
}

}  // namespace

TEST(ConfigInfo, LoadsOnlySectionsAndLooksUpStoredThenDefault) {
    test::TempDir dir;
    const auto file = dir / "config.plist";
    writeFixture(dir, file);
    const Value defaults{{"Base", Value{{"PlayMode", 0}, {"PlayVolume", 1.0}}}, {"Lyric", Value{{"fontSize", 16}}}};
    ConfigInfo config(file, defaults);

    EXPECT_TRUE(config.getValue("Version", std::nullopt).isAbsent());  // not a section, and no defaults
    EXPECT_EQ(config.getValue("Base", "PlayMode"), Value(2));          // stored wins
    EXPECT_EQ(config.getValue("Base", "PlayVolume"), Value(1.0));      // default answers
    // Without a key the whole section comes back, stored values laid over the defaults: PlayMode
    // is the stored 2 instead of 0, PlayVolume comes from the defaults, and Guid is there although
    // it has no default.
    EXPECT_EQ(config.getValue("Base", std::nullopt),
              (Value{{"PlayMode", 2}, {"PlayVolume", 1.0}, {"Guid", "STORED-GUID"}}));
    EXPECT_TRUE(config.getValue("Base", std::nullopt).isMutable());
    EXPECT_TRUE(config.getValue("Nowhere", "x").isAbsent());
    EXPECT_TRUE(config.hasStoredValue("Base", "Guid"));
    // Defaults do not count as stored, even though getValue answers for this key.
    EXPECT_FALSE(config.hasStoredValue("Base", "PlayVolume"));
}

TEST(ConfigInfo, SaveWritesOnlyStoredValuesAtomically) {
    test::TempDir dir;
    const auto file = dir / "config.plist";
    // A missing file is no error; the store starts empty and the defaults answer.
    ConfigInfo config(dir / "missing.plist", Value{{"Base", Value{{"PlayMode", 0}, {"PlayVolume", 1.0}}}});
    EXPECT_EQ(config.getValue("Base", "PlayVolume"), Value(1.0));
    config.setValue("Base", "PlayVolume", 0.5);
    // Without a key the dictionary supplies the section's entries; the keyed call after it adds
    // position beside size.
    config.setValue("MainForm", std::nullopt, Value{{"size", Value{{"width", 800.0}, {"height", 600.0}}}});
    config.setValue("MainForm", "position", Value{{"x", 1.0}, {"y", 2.0}});
    EXPECT_EQ(config.getValue("Base", "PlayVolume"), Value(0.5));
    ASSERT_TRUE(config.save(file));

    const Value written = readWithPython(dir, file);
    // PlayMode is not in the file, because it exists only as a default and was never set.
    EXPECT_EQ(written, (Value{{"Base", Value{{"PlayVolume", 0.5}}},
                              {"MainForm", Value{{"size", Value{{"width", 800.0}, {"height", 600.0}}},
                                                 {"position", Value{{"x", 1.0}, {"y", 2.0}}}}}}));
    // A failed save leaves the target as it was and no temporary file.
    config.setValue("Base", "PlayVolume", 0.7);
    // A directory stands where the file should go, and a file cannot replace it, so the save has
    // to fail.
    std::filesystem::create_directory(dir / "taken");
    EXPECT_FALSE(config.save(dir / "taken"));
    EXPECT_TRUE(std::filesystem::is_directory(dir / "taken"));
    // The search assumes that a temporary file's name begins with the target's name and a dot.
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        EXPECT_FALSE(entry.path().filename().string().starts_with("taken.")) << entry.path();
    }
}

TEST(ConfigInfo, DamagedFileIsLoggedAndKeptAsideBeforeTheDefaultsAreSaved) {
    for (const auto& sample : test::unreadablePropertyLists()) {
        SCOPED_TRACE(sample.name);
        const test::TempDir dir;
        const test::TempDir logs;
        const auto file = dir / "config.plist";
        test::writeFileBytes(file, {reinterpret_cast<const std::uint8_t*>(sample.bytes.data()), sample.bytes.size()});
        auto& appender = applog::LogAppender::shared();
        ASSERT_TRUE(appender.open(logs.path(), "plimo"));
        ConfigInfo config(file, Value{{"Base", Value{{"PlayMode", 0}}}});
        EXPECT_EQ(config.getValue("Base", "PlayMode"), Value(0));
        config.setValue("Base", "PlayVolume", 0.5);
        // This replaces the damaged file, so the bytes compared below can come only from the copy
        // kept aside.
        ASSERT_TRUE(config.save(file));
        appender.close();

        EXPECT_EQ(test::keptUnreadableCopy(file), sample.bytes);
        EXPECT_EQ(readWithPython(dir, file), (Value{{"Base", Value{{"PlayVolume", 0.5}}}}));
        const std::string log = test::readLogFolder(logs.path());
        // The text is matched up to ".unreadable-"; the rest of the copy's name is left open.
        EXPECT_NE(log.find(file.string() + " is unreadable (not a property list); its bytes are kept in " +
                           file.string() + ".unreadable-"),
                  std::string::npos)
            << log;
    }
}

TEST(ConfigInfo, AFileOfAnotherShapeIsKeptAsideToo) {
    const test::TempDir dir;
    const auto file = dir / "config.plist";
    // A well-formed property list whose root is an array: it can be read, but it holds no
    // sections, so it is treated like a damaged file.
    ASSERT_TRUE(plat::plist::writeFile(file, Value(plat::Array{Value("Base")})));
    const std::string bytes = plat::readWholeFile(file).value_or("");
    ConfigInfo config(file, Value{{"Base", Value{{"PlayMode", 0}}}});
    EXPECT_EQ(config.getValue("Base", "PlayMode"), Value(0));
    EXPECT_EQ(test::keptUnreadableCopy(file), bytes);
}

TEST(ConfigInfo, ASectionOfAnotherKindIsLoggedAndKeptAsideAndTheOthersLoad) {
    const Value defaults{{"Base", Value{{"PlayMode", 0}}}, {"Lyric", Value{{"fontSize", 16}}}};
    struct Case {
        std::string name;
        Value stored;
        std::string misshapen;  // empty: the file is the user's settings as they are
    };
    // Base and Lyric, which have defaults here, must be dictionaries, while a number under Version
    // is left alone. Several misshapen sections are named in one message, joined by a comma.
    const std::vector<Case> cases{
        {"Base an array", Value{{"Base", Value(plat::Array{Value("Guid")})}, {"Lyric", Value{{"fontSize", 20}}}},
         "Base"},
        {"both sections numbers", Value{{"Base", 1}, {"Lyric", 2}}, "Base, Lyric"},
        {"a version beside the sections", Value{{"Version", 3}, {"Lyric", Value{{"fontSize", 20}}}}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const test::TempDir dir;
        const test::TempDir logs;
        const auto file = dir / "config.plist";
        ASSERT_TRUE(plat::plist::writeFile(file, c.stored));
        const std::string bytes = plat::readWholeFile(file).value_or("");
        auto& appender = applog::LogAppender::shared();
        // The log has to be open before ConfigInfo is constructed, because the constructor reports
        // the misshapen sections. The appender is shared by the process, so each case opens it on
        // its own folder and closes it before reading.
        ASSERT_TRUE(appender.open(logs.path(), "plimo"));
        const ConfigInfo config(file, defaults);
        appender.close();

        EXPECT_EQ(config.getValue("Base", "PlayMode"), Value(0));
        // One bad section does not cost the others: with Base an array, Lyric still gives the
        // stored 20 and not the default 16. The condition leaves out the case where Lyric itself
        // is a number.
        if (c.stored["Lyric"].isDictionary()) EXPECT_EQ(config.getValue("Lyric", "fontSize"), Value(20));
        const std::string log = test::readLogFolder(logs.path());
        if (c.misshapen.empty()) {
            EXPECT_TRUE(plat::unreadableCopiesOf(file).empty());
            EXPECT_EQ(log.find("is unreadable"), std::string::npos) << log;
            continue;
        }
        EXPECT_EQ(test::keptUnreadableCopy(file), bytes);
        EXPECT_NE(log.find(file.string() + " is unreadable (a section that is not a dictionary: " + c.misshapen +
                           "); its bytes are kept in " + file.string() + ".unreadable-"),
                  std::string::npos)
            << log;
    }
}

// The section names are what stored files hold; the values themselves are
// the code's own choice, so only how they relate is checked here.
TEST(DefaultConfig, SectionsAndGlobalHotKeysMatchingTheLocalOnes) {
    test::TempDir dir;
    const Value config = DefaultConfig::defaultConfig(dir / "config.plist");
    std::vector<std::string> sections;
    for (const auto& [name, value] : config.dictionary()) sections.push_back(name);
    // The order is compared as well, so a new section belongs at the same place in this list.
    EXPECT_EQ(sections, (std::vector<std::string>{"Base", "Download", "Mv", "DesktopView", "PortraitView", "MainForm",
                                                  "FullView", "MiniView", "LocalHotKey", "GlobalHotKey", "Lyric"}));

    // Every local hot key has a global twin on the same key, all with one
    // shared modifier set, and no two actions share a key.
    ASSERT_FALSE(config["LocalHotKey"].dictionary().empty());
    std::vector<Value> keys;
    // A hot key is a pair of key and modifiers. The first global entry sets the modifiers that the
    // others are compared with, so it must be such a pair and not the UseGlobalHotKey switch.
    const Value globalModifiers = config["GlobalHotKey"].dictionary().begin()->second[1];
    for (const auto& [name, local] : config["LocalHotKey"].dictionary()) {
        ASSERT_EQ(name.rfind("LocalHotKey", 0), 0u) << name;
        // Twins differ only in their prefix, which the assertion above has shown to be there
        // before it is cut off.
        const Value global = config["GlobalHotKey"]["GlobalHotKey" + name.substr(std::string("LocalHotKey").size())];
        ASSERT_EQ(global.size(), 2u) << name;
        ASSERT_EQ(local.size(), 2u) << name;
        EXPECT_EQ(global[0], local[0]) << name;
        EXPECT_EQ(global[1], globalModifiers) << name;
        EXPECT_EQ(std::find(keys.begin(), keys.end(), local[0]), keys.end()) << name << " shares its key";
        keys.push_back(local[0]);
    }
    // The loop follows local names only, so a global hot key without a local twin would show up
    // just in this count.
    EXPECT_EQ(config["GlobalHotKey"].size(), config["LocalHotKey"].size() + 1);  // and the switch
    EXPECT_EQ(config["GlobalHotKey"]["UseGlobalHotKey"], Value(true));
}

// The stored Base section is read once per process, so this runs in a fresh
// one where nothing is stored.
TEST(DefaultConfigDeathTest, GuidIsAnUpperCaseUuidAndNewEachCallWhenNoneIsStored) {
    // The threadsafe style runs the test binary again for the child, so the child does not inherit
    // a Base section that an earlier test has already read.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The pattern fixes the version digit at 4 and the variant digit at 8, 9, A or B. The child
    // reports both conditions, the form and the difference between two calls, through its exit
    // code.
    EXPECT_EXIT(
        {
            test::TempDir dir;
            const std::regex uuid("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}");
            const std::string a = DefaultConfig::defaultConfig(dir / "config.plist")["Base"]["Guid"].toString();
            const std::string b = DefaultConfig::defaultConfig(dir / "config.plist")["Base"]["Guid"].toString();
            std::exit(std::regex_match(a, uuid) && a != b ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(SimpleType, Tags) {
    EXPECT_EQ(simpleType(Value()), 0u);
    EXPECT_EQ(simpleType(Value(plat::Array{})), 1u);
    EXPECT_EQ(simpleType(Value(plat::Dictionary{})), 2u);
    EXPECT_EQ(simpleType(Value("x")), 4u);
    // A boolean and a number share the tag 5, so the tag alone cannot tell them apart.
    EXPECT_EQ(simpleType(Value(true)), 5u);
    EXPECT_EQ(simpleType(Value(1.5)), 5u);
}

// The stored Base section is read once per process, so this runs in a fresh one.
TEST(DefaultConfigDeathTest, BaseDefaultsCarryTheStoredBaseReadOnce) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The file changes between the calls from STORED to CHANGED, yet the second call still gives
    // STORED, because the first reading is kept. The first result also shows the merging: the
    // stored PlayMode 2 stands beside the default PlayVolume 1.0.
    EXPECT_EXIT(
        {
            test::TempDir dir;
            const auto file = dir / "config.plist";
            plat::plist::writeFile(file, Value{{"Base", Value{{"Guid", "STORED"}, {"PlayMode", 2}}}});
            const Value first = DefaultConfig::defaultConfig(file)["Base"];
            plat::plist::writeFile(file, Value{{"Base", Value{{"Guid", "CHANGED"}}}});
            const Value second = DefaultConfig::defaultConfig(file)["Base"];
            const bool ok = first["Guid"] == Value("STORED") && first["PlayMode"] == Value(2) &&
                            first["PlayVolume"] == Value(1.0) && second["Guid"] == Value("STORED");
            std::exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(ConfigInfo, ValuesAPropertyListCannotHoldAreRefusedAndTheStoreStillSaves) {
    test::TempDir dir;
    const auto file = dir / "config.plist";
    ConfigInfo config(file, DefaultConfig::defaultConfig(file));
    EXPECT_TRUE(config.setValue("Base", "PlayMode", Value(2)));
    // A property list has no null. Null and absent values are refused and do not act as a way to
    // remove the key, so the 2 set before stays.
    EXPECT_FALSE(config.setValue("Base", "PlayMode", Value::null()));
    EXPECT_FALSE(config.setValue("Base", "PlayMode", Value()));
    // One unfit value inside a section makes the call fail, and fontSize keeps its default of 16.
    EXPECT_FALSE(config.setValue("Lyric", std::nullopt, Value{{"fontSize", Value(std::make_shared<plat::Object>())}}));
    EXPECT_EQ(config.getValue("Base", "PlayMode"), Value(2));
    EXPECT_EQ(config.getValue("Lyric", "fontSize"), Value(16));
    // The save works because the refused values never entered the store.
    ASSERT_TRUE(config.save(file));
    EXPECT_EQ((*plat::plist::readFile(file))["Base"]["PlayMode"], Value(2));
}
