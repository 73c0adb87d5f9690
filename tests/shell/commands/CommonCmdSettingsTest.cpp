/*
 * Drives settings, user, page-store and hot-key commands through the command chain and checks both
 * the reply and what the command leaves behind in the settings hub, user manager, database and
 * hot-key sets. The fixture puts the handler on the shared chain, points settings and database at
 * a temporary folder, and replaces the hot-key sets in the shared data stack with recorders. The
 * tests can then hold those recorders and the hub's listener against the reply. Chain, hub and
 * stack outlive a single test, so TearDown takes out whatever SetUp put in.
 */
#include "CommandElevenTest.h"

#include "foundation/config/DefaultConfig.h"
#include "foundation/db/DefaultDatabase.h"
#include "foundation/hub/AppNotifyCenter.h"
#include "foundation/reactions/CmdDataStack.h"
#include "foundation/reactions/ReactionNeighbours.h"
#include "foundation/records/KeyValueRecords.h"
#include "foundation/user/UserManager.h"
#include "platform/view/StatusBar.h"
#include "player/keys/HotKeyHandler.h"
#include "shell/ShellCmdHandlerServices.h"
#include "shell/commands/CommonCmdHandler.h"
#include "shell/statusbar/StatusBarController.h"
#include "shell/statusbar/StatusBarWrapper.h"
#include "windows/WindowManager.h"

#include "support/Process.h"
#include "support/ProgramViewContext.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

using plat::Value;

namespace {

/// Records what it is asked; refuses the combinations in `refused`.
class RecordingHotKeys final : public HotKeySet {
public:
    void registerHotKey() override { calls.push_back("register"); }
    void unRegisterHotKey() override { calls.push_back("unregister"); }
    // Compares the whole [key, modifier] array with the single combination in `used`, so both
    // parts must match before it counts as taken.
    bool hasRegisterHotKey(const plat::Array& key) const override { return Value(key) == used; }
    // Accepts every change and logs it as name plus serialized key, so a test can tell from
    // `calls` whether the handler got this far.
    bool changeHotKey(const plat::Array& key, const std::string& name) override {
        calls.push_back("change " + name + " " + plat::json::serialize(Value(key)));
        return true;
    }
    // Ends up under "held" in the hot-key reply.
    std::vector<std::string> heldElsewhere() const override { return held; }
    // One list for all three kinds of call: comparing it as a whole checks their order and also
    // that nothing else was called.
    std::vector<std::string> calls;
    Value used;
    std::vector<std::string> held;
};

/// Records whether pages heard a settings change.
class PageListener final : public AppNotifyDelegate {
public:
    // Presents the listener to the hub as a page's delegate, which is the kind of listener the
    // volume test is about.
    bool isWebViewWebSuperCallDelegate() const override { return true; }
    // Keeps the key and drops the value. For a change to PlayMode the key that arrives is the
    // section, "Base".
    void notifyConfig(const std::string& key, const Value&) override { heard.push_back(key); }
    std::vector<std::string> heard;
};

class CommonCmdSettingsTest : public test::CommandElevenTest {
protected:
    void SetUp() override {
        // Names MainFormPageTest directly, so a SetUp later added to CommandElevenTest would not
        // run from here.
        MainFormPageTest::SetUp();
        cmdChainService(shellCmdHandlerServices())->addCmdHandler("CommonCmdHandler");
        openMainForm();
        const auto settings = dir / "config.plist";
        // The file lies in this test's own folder and the defaults are handed in beside it, so no
        // test sees settings another one stored.
        AppNotifyCenter::shared().readConfigFile(settings, DefaultConfig::defaultConfig(settings));
        // Subscribed after the settings are read, so that reading them cannot leave entries in
        // `heard`.
        AppNotifyCenter::shared().addNotifyWithDelegate(listener);
        // The record kinds are registered before the database is configured. The file path matters
        // later: the page-store test opens the same file from outside.
        KeyValueRecords::registerKinds();
        db::DefaultDatabase::setDefaultConfiguration({database, 2, {}});
        // Whatever is already stored under these names is popped first, so that the handler's
        // lookup finds the recorders.
        CmdDataStack::shared().popStackObject("LocalHotKey");
        CmdDataStack::shared().popStackObject("GlobalHotKey");
        CmdDataStack::shared().pushStackObject("LocalHotKey", local);
        CmdDataStack::shared().pushStackObject("GlobalHotKey", global);
    }
    void TearDown() override {
        // Takes the recorders back out of the shared stack, which would otherwise keep them for
        // the next test.
        CmdDataStack::shared().popStackObject("LocalHotKey");
        CmdDataStack::shared().popStackObject("GlobalHotKey");
        AppNotifyCenter::shared().removeNotifyWithDelegate(listener);
        // Empties the shared chain from the front. begin() is fetched anew on each pass because
        // the removal changes the container being walked.
        auto& manager = CmdChainManager::shared();
        while (!manager.chain().empty()) manager.removeCmdHandler(manager.chain().begin()->second);
        MainFormPageTest::TearDown();
    }
    static Value setting(const std::string& section, const std::string& key) {
        return AppNotifyCenter::shared().dataForSection(section, key);
    }

    // Declared before `database`, whose initializer uses it. Members are built in declaration
    // order and destroyed in reverse, so the folder also goes last.
    const test::TempDir dir;
    const std::filesystem::path database = dir / "plimo2.realm";
    const std::shared_ptr<PageListener> listener = std::make_shared<PageListener>();
    // Two separate recorders, because the hot-key tests must tell which set was registered,
    // unregistered or asked.
    const std::shared_ptr<RecordingHotKeys> local = std::make_shared<RecordingHotKeys>();
    const std::shared_ptr<RecordingHotKeys> global = std::make_shared<RecordingHotKeys>();
};

// The settings road of the menu-bar item: the page's command through the
// real chain reaches the wrapper through the hub.
TEST_F(CommonCmdSettingsTest, ThePagesShowStatusBarSettingRemovesAndBringsBackTheMenuBarItem) {
    // Comes before the wrapper is created, so the controller's classes are known when it needs
    // them.
    StatusBarController::registerClasses(test::programViewContext());
    auto wrapper = StatusBarWrapper::create();
    // A reference to the one system bar, so the later size checks see its current items and not a
    // copy.
    const auto& bar = plat::StatusBar::systemStatusBar();
    ASSERT_EQ(bar.items().size(), 1u);
    const Value ok{{"status", true}, {"msg", ""}, {"data", plat::Dictionary{}}};
    // Sends one "set" command whose entry names the section in "name" and carries the setting
    // beside it.
    const auto show = [&](bool on) {
        return now(CommonCmd::Config,
                   Value{{"type", "set"}, {"data", plat::Array{Value{{"name", "Base"}, {"ShowStatusBar", on}}}}});
    };
    EXPECT_EQ(show(false), ok);
    EXPECT_TRUE(bar.items().empty());
    // Switching the setting off drops the controller while the wrapper itself lives on, which lets
    // the next command bring the item back.
    EXPECT_EQ(wrapper->controller(), nullptr);
    EXPECT_EQ(show(true), ok);
    EXPECT_EQ(bar.items().size(), 1u);
    // Fatal on purpose: the next line dereferences the controller.
    ASSERT_TRUE(wrapper->controller());
    EXPECT_EQ(wrapper->statusItem()->view(), wrapper->controller()->view());
    wrapper.reset();
    // The window registry is shared by the tests, so the controller registered under kName is
    // closed once the wrapper has gone.
    WindowManager::shared().closeViewController(WindowManager::shared().getViewController(StatusBarController::kName));
}

TEST_F(CommonCmdSettingsTest, SettingsAreStoredAndOnlyAPageVolumeIsNotEchoed) {
    const Value ok{{"status", true}, {"msg", ""}, {"data", plat::Dictionary{}}};
    // The type is judged before the data: an empty list without a type is answered with the type
    // message, and the next call, with a type but no data, with the data message.
    EXPECT_EQ(now(CommonCmd::Config, Value{{"data", plat::Array{}}}),
              (Value{{"status", false}, {"msg", "type类型有误"}, {"data", plat::Dictionary{}}}));
    EXPECT_EQ(now(CommonCmd::Config, Value{{"type", "set"}}),
              (Value{{"status", false}, {"msg", "data参数有误"}, {"data", plat::Dictionary{}}}));
    // A volume set by a page is stored, but the listener hears nothing of it.
    EXPECT_EQ(now(CommonCmd::Config,
                  Value{{"type", "set"}, {"data", plat::Array{Value{{"name", "Base"}, {"PlayVolume", 50}}}}}),
              ok);
    EXPECT_EQ(setting("Base", "PlayVolume"), Value(50));
    EXPECT_TRUE(listener->heard.empty());
    EXPECT_EQ(
        now(CommonCmd::Config, Value{{"type", "set"}, {"data", plat::Array{Value{{"name", "Base"}, {"PlayMode", 2}}}}}),
        ok);
    EXPECT_EQ(setting("Base", "PlayMode"), Value(2));
    // Exactly one entry, so the earlier volume change was not merely announced late.
    EXPECT_EQ(listener->heard, std::vector<std::string>{"Base"});
}

TEST_F(CommonCmdSettingsTest, ReadsGiveSectionsKeysOrTheNameAndHotKeysInPageForm) {
    // Without a key the hub returns the complete section.
    const Value whole = AppNotifyCenter::shared().dataForSection("Lyric", std::nullopt);
    ASSERT_TRUE(whole.isDictionary());
    ASSERT_GE(whole.size(), 2U);
    // Key names are taken from the stored section, so the test does not depend on which settings
    // it holds. std::next needs the two entries asserted above.
    const std::string first = whole.dictionary().begin()->first;
    const std::string second = std::next(whole.dictionary().begin())->first;
    // Five requests bring four answers. The entry without a name is skipped and leaves no gap, so
    // GlobalHotKey, the fifth request, is answered at index 3.
    const Value reply =
        now(CommonCmd::Config,
            Value{{"type", "get"},
                  {"data", plat::Array{Value{{"name", "Lyric"}},
                                       Value{{"name", "Lyric"},
                                             {"keys", plat::Array{Value(first), Value(second), Value("noSuchKey")}}},
                                       Value{{"name", "Lyric"}, {"other", 1}}, Value{{"keys", plat::Array{}}},
                                       Value{{"name", "GlobalHotKey"}}}}});
    ASSERT_EQ(reply["data"].size(), 4U) << reply;
    EXPECT_EQ(reply["data"][0], whole);
    // The unknown key is left out of the answer; it does not appear as null.
    EXPECT_EQ(reply["data"][1], (Value{{first, whole[first]}, {second, whole[second]}}));
    // A complete section is given only for an entry holding nothing but its name. One extra key
    // that is not "keys" turns the answer into the bare name.
    EXPECT_EQ(reply["data"][2], (Value{{"name", "Lyric"}}));
    const Value stored = DefaultConfig::innerGlobalHotKeyConfig();
    const Value page = reply["data"][3];
    EXPECT_EQ(page["UseGlobalHotKey"], stored["UseGlobalHotKey"]);
    for (const auto& [name, key] : stored.dictionary()) {
        // This entry is a switch, not a [key, modifier] pair, and was compared unconverted above.
        if (name == "UseGlobalHotKey") continue;
        EXPECT_EQ(page[name],
                  (Value(plat::Array{Value(HotKeyHandler::virtualCodeToKeyCode(key[0].toInt())),
                                     Value(HotKeyHandler::ModifierToWebCode(static_cast<int>(key[1].toInt())))})))
            << name;
    }
}

TEST_F(CommonCmdSettingsTest, TheUserEndTimeIsReadInLocalTime) {
    // Set before both readers of the zone: tzset() in this process and the Python process started
    // below.
    const test::ScopedEnv zone("TZ", "Asia/Shanghai");
    tzset();
    // An independent calculation of the expected time. 08:00 in Shanghai is 00:00 UTC on the same
    // day, which makes 1709251200.
    const auto oracle = test::runProcess({"/usr/bin/python3", "-c",
                                          "import time; print(int(time.mktime(time.strptime('2024-03-01 08:00:00', "
                                          "'%Y-%m-%d %H:%M:%S'))), end='')"});
    const Value user{{"userid", 42}, {"viptype", 1}, {"isvip", true}, {"lm", "qq"}, {"ltp", "phone"}, {"token", "t"}};
    // Required fields are checked in order: viptype is reported first, and the token only once
    // viptype, lm and ltp are present.
    EXPECT_EQ(now(CommonCmd::UserInfo, Value{{"userid", 1}}), (Value{{"status", false}, {"msg", "viptype读取不到"}}));
    EXPECT_EQ(now(CommonCmd::UserInfo, Value{{"userid", 1}, {"viptype", 1}, {"lm", "a"}, {"ltp", "b"}}),
              (Value{{"status", false}, {"msg", "token不存在"}}));
    Value withTime = user;
    withTime.set("m_end_time", "2024-03-01 08:00:00");
    withTime.set("m_type", 3);
    EXPECT_EQ(now(CommonCmd::UserInfo, withTime), (Value{{"status", true}, {"msg", ""}}));
    // Whole seconds of this size fit a double exactly, so plain equality will do.
    EXPECT_EQ(UserManager::shared().musicPackageEndTimeInterval(), std::stod(oracle.output));
    EXPECT_EQ(UserManager::shared().mType(), 3);
    // Malformed optional fields do not fail the command. They set both values to 0, and since the
    // call above left a real time and type 3, the zeros show that old values are not kept.
    Value bad = user;
    bad.set("m_end_time", "bad");
    bad.set("m_type", "x");
    EXPECT_EQ(now(CommonCmd::UserInfo, bad), (Value{{"status", true}, {"msg", ""}}));
    EXPECT_EQ(UserManager::shared().musicPackageEndTimeInterval(), 0);
    EXPECT_EQ(UserManager::shared().mType(), 0);
}

TEST_F(CommonCmdSettingsTest, ThePageStoreRoundTripsHostileTextAndFindsTheSecondPlayList) {
    // The quote and bracket would end a statement into which the key was pasted; the value adds
    // quotes, a line break and a format mark. Both must come back unchanged.
    const std::string key = "k'); DROP TABLE WebModel; --";
    const std::string value = "v\"'\n%s";
    EXPECT_EQ(now(CommonCmd::WebStorage, Value{{"type", "set"}, {"key", key}}),
              (Value{{"status", false}, {"msg", "value不能为空"}}));
    EXPECT_EQ(now(CommonCmd::WebStorage, Value{{"type", "set"}, {"key", key}, {"value", value}}),
              (Value{{"status", true}, {"msg", ""}, {"data", value}}));
    EXPECT_EQ(now(CommonCmd::WebStorage, Value{{"type", "get"}, {"key", key}}),
              (Value{{"status", true}, {"msg", ""}, {"data", value}}));
    // Reads the file with a separate program. The quote is doubled because the key stands inside
    // an SQL literal here, and the count of 1 shows that the table still exists and holds the key
    // once.
    const auto rows = test::runProcess(
        {"/usr/bin/sqlite3", database.string(),
         "SELECT count(*) FROM WebModel WHERE key = '" + std::string("k''); DROP TABLE WebModel; --") + "'"});
    EXPECT_EQ(rows.output, "1\n");
    // Nothing was stored under "playList", so reading that name falls back to what "playList2"
    // holds.
    now(CommonCmd::WebStorage, Value{{"type", "set"}, {"key", "playList2"}, {"value", "second"}});
    EXPECT_EQ(now(CommonCmd::WebStorage, Value{{"type", "get"}, {"key", "playList"}}),
              (Value{{"status", true}, {"msg", ""}, {"data", "second"}}));
    EXPECT_EQ(now(CommonCmd::WebStorage, Value{{"type", "remove"}, {"key", key}}),
              (Value{{"status", true}, {"msg", ""}}));
    // Reading a removed key still succeeds, with null as its data.
    EXPECT_EQ(now(CommonCmd::WebStorage, Value{{"type", "get"}, {"key", key}}),
              (Value{{"status", true}, {"msg", ""}, {"data", Value::null()}}));
    EXPECT_EQ(now(CommonCmd::WebStorage, Value{{"type", "what"}, {"key", key}}),
              (Value{{"status", true}, {"msg", "type出错"}}));
    // Without a key the reply speaks of the key and not of the type. Its status stays true, as for
    // an unknown type, whereas a missing value gives false.
    EXPECT_EQ(now(CommonCmd::WebStorage, Value{{"type", "clear"}}), (Value{{"status", true}, {"msg", "key这空"}}));
}

TEST_F(CommonCmdSettingsTest, HotKeyChangesSkipTheOtherSetsCombinationsAndResetsFillTheReply) {
    // The reply as it stands when no change was accepted; both dictionaries are present even when
    // empty.
    const Value empty{{"status", false}, {"msg", ""}, {"data", plat::Dictionary{}}, {"GlobalData", plat::Dictionary{}}};
    EXPECT_EQ(now(CommonCmd::HotKey, Value{{"data", Value{{"getFocus", true}}}}), empty);
    // Page "A" (65) with command (2) is [0, 256] in stored form.
    const Value before = setting("LocalHotKey", "Play");
    // Gives the global set the very combination that "Play" asks for below, in stored form.
    global->used =
        Value(plat::Array{Value(static_cast<std::int64_t>(HotKeyHandler::keyCodeToVirtualCode(65))), Value(256)});
    // Neither entry is taken: [65, 2] converts to [0, 256], which the global set holds, and "bad"
    // is no pair. Skipped entries bring no message.
    EXPECT_EQ(
        now(CommonCmd::HotKey, Value{{"data", Value{{"Play", plat::Array{Value(65), Value(2)}}, {"Next", "bad"}}}}),
        empty);
    EXPECT_TRUE(local->calls.empty());
    EXPECT_EQ(setting("LocalHotKey", "Play"), before);

    Value changed = empty;
    changed.set("status", true);
    // Turning the switch off unregisters the global set and stores the setting. The status becomes
    // true, but the switch itself is not repeated in GlobalData.
    EXPECT_EQ(now(CommonCmd::HotKey, Value{{"GlobalData", Value{{"UseGlobalHotKey", false}}}}), changed);
    EXPECT_EQ(global->calls, std::vector<std::string>{"unregister"});
    EXPECT_EQ(setting("GlobalHotKey", "UseGlobalHotKey"), Value(false));

    // The request stands under "data" alone, yet it resets both sets and the reply carries both in
    // page form.
    const Value reset = now(CommonCmd::HotKey, Value{{"data", Value{{"defaultHotKey", "1"}}}});
    EXPECT_EQ(reset["status"], Value(true));
    EXPECT_EQ(reset["data"], CommonCmdHandler::changeVirtualKeyToKeyCode(DefaultConfig::innerLocalHotKeyConfig()));
    EXPECT_EQ(reset["GlobalData"],
              CommonCmdHandler::changeVirtualKeyToKeyCode(DefaultConfig::innerGlobalHotKeyConfig()));
    // A single "register" also confirms that the refused "Play" and "Next" never reached the local
    // set.
    EXPECT_EQ(local->calls, std::vector<std::string>{"register"});
    EXPECT_EQ(global->calls, (std::vector<std::string>{"unregister", "register"}));
}

TEST_F(CommonCmdSettingsTest, HotKeyRepliesNameTheGlobalKeysAnotherProgramHolds) {
    const Value nothingHeld{
        {"status", false}, {"msg", ""}, {"data", plat::Dictionary{}}, {"GlobalData", plat::Dictionary{}}};
    // With nothing held elsewhere the reply has no "held" key at all, not an empty list.
    EXPECT_EQ(now(CommonCmd::HotKey, Value(plat::Dictionary{})), nothingHeld);
    global->held = {"GlobalHotKeyPre", "GlobalHotKeyNext"};
    Value held = nothingHeld;
    // The names are passed on as the global set gives them, in the same order.
    held.set("held", Value(plat::Array{Value("GlobalHotKeyPre"), Value("GlobalHotKeyNext")}));
    EXPECT_EQ(now(CommonCmd::HotKey, Value(plat::Dictionary{})), held) << "a call without keys only asks";
    EXPECT_TRUE(global->calls.empty());
    EXPECT_TRUE(local->calls.empty());
}

}  // namespace
