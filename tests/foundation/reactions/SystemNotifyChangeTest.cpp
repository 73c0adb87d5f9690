/*
 * Checks how stored settings and change announcements become banners, hot-key registrations and
 * the desktop lyric window. The fixture attaches a SystemNotifyChange to the process-wide
 * AppNotifyCenter for the length of a test. The tests put settings into that hub, either silently
 * or with an announcement, and read the effect from the object itself or from the event list of
 * the recording neighbours. Hub settings and the shared CmdDataStack outlive a test, so the hub
 * tests first store the values they depend on.
 */
#include "RecordingNeighbours.h"
#include "foundation/hub/AppNotifyCenter.h"
#include "foundation/reactions/CmdDataStack.h"
#include "foundation/reactions/ConfigLyricViewProcedure.h"
#include "foundation/reactions/SystemNotifyChange.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using plat::Value;
using Events = std::vector<std::string>;

class SystemNotifyChangeTest : public testing::Test {
protected:
    // The hub is shared by the whole process, so what is added here has to be taken out again in
    // TearDown.
    void SetUp() override { hub.addNotifyWithDelegate(change); }
    void TearDown() override { hub.removeNotifyWithDelegate(change); }

    // Stores the setting without telling anyone.
    void store(bool on) { hub.updateValue(Value{{"SystemNotify", on}}, "Base", HubValueKind::Settings, false); }
    // Creation is seen only through the "makeNotifyCenter" entry in the neighbours' log, so this
    // counts how often a banner object was made, not how many exist now.
    int made() const {
        const auto events = neighbours->events();
        return static_cast<int>(std::count(events.begin(), events.end(), "makeNotifyCenter"));
    }

    AppNotifyCenter& hub = AppNotifyCenter::shared();
    const std::shared_ptr<test::RecordingNeighbours> neighbours = std::make_shared<test::RecordingNeighbours>();
    const std::shared_ptr<SystemNotifyChange> change = std::make_shared<SystemNotifyChange>(neighbours);
};

TEST_F(SystemNotifyChangeTest, BannerRule) {
    struct Case {
        const char* name;
        bool storedBefore;
        bool bannersBefore;
        std::string section;
        Value entries;
        bool bannersAfter;
    };
    // An empty section stands for a refresh of everything, which re-reads the stored value; a
    // named section is judged by its entries. In "other section does nothing" the stored value is
    // already on, yet no banners appear, because a Lyric change must not lead to a re-read.
    const std::vector<Case> cases = {
        {"refresh follows stored on", true, false, "", Value(), true},
        {"refresh follows stored off", false, true, "", Value(), false},
        {"Base on creates", false, false, "Base", Value{{"SystemNotify", true}}, true},
        {"Base off drops", true, true, "Base", Value{{"SystemNotify", false}}, false},
        {"PlayMode alone keeps banners", true, true, "Base", Value{{"PlayMode", 1}}, true},
        {"PlayMode alone keeps none", false, false, "Base", Value{{"PlayMode", 1}}, false},
        {"other section does nothing", true, false, "Lyric", Value{{"SystemNotify", true}}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The silent store and the refresh bring the object to its starting state. The second
        // store then changes the setting alone, so the setting and the live banners can disagree:
        // "refresh follows stored on" reaches its refresh with true stored and no banners.
        store(c.bannersBefore);
        hub.fireConfig("");
        ASSERT_EQ(change->notifyCenter() != nullptr, c.bannersBefore);
        store(c.storedBefore);
        if (c.section.empty()) {
            hub.fireConfig("");
        } else {
            hub.updateValue(c.entries, c.section, HubValueKind::Settings, true);
        }
        EXPECT_EQ(change->notifyCenter() != nullptr, c.bannersAfter);
    }
}

TEST_F(SystemNotifyChangeTest, ASecondOnKeepsTheOneBannerObject) {
    store(false);
    hub.fireConfig("");
    hub.updateValue(Value{{"SystemNotify", true}}, "Base", HubValueKind::Settings, true);
    const PlayingBanners* first = change->notifyCenter().get();
    ASSERT_NE(first, nullptr);
    hub.updateValue(Value{{"SystemNotify", true}}, "Base", HubValueKind::Settings, true);
    hub.fireConfig("");
    EXPECT_EQ(change->notifyCenter().get(), first);
    // The count backs up the pointer comparison, since an object destroyed and made again could
    // land on the same address.
    EXPECT_EQ(made(), 1);
    hub.updateValue(Value{{"SystemNotify", false}}, "Base", HubValueKind::Settings, true);
    // The neighbours keep just a weak reference, so expiry proves that nobody owns the object any
    // more. From here on the raw pointer taken above is dangling and must not be used.
    EXPECT_TRUE(neighbours->lastBanners.expired()) << "the banner object outlived its setting";
}

TEST(CmdDataStack, FillsOnlyAFreeKey) {
    CmdDataStack stack;
    const auto first = std::make_shared<plat::Object>();
    EXPECT_TRUE(stack.pushStackObject("k", first));
    // A push on a taken key is refused and leaves the first object in place.
    EXPECT_FALSE(stack.pushStackObject("k", std::make_shared<plat::Object>()));
    EXPECT_EQ(stack.getStackObject("k"), first);
    EXPECT_EQ(stack.getStackObject("missing"), nullptr);
    EXPECT_EQ(stack.popStackObject("k"), first);
    EXPECT_EQ(stack.popStackObject("k"), nullptr) << "a popped key still held its object";
    EXPECT_TRUE(stack.pushStackObject("k", first)) << "a popped key is free again";
}

// One test owns the process-wide stack's hot-key keys.
TEST_F(SystemNotifyChangeTest, RegisterHotKeyFilesBothAndRegistersGlobalOnlyWhenOn) {
    // Stored without an announcement, so registerHotKey has to look the setting up itself when it
    // is called.
    hub.updateValue(Value{{"UseGlobalHotKey", false}}, "GlobalHotKey", HubValueKind::Settings, false);
    change->registerHotKey();
    EXPECT_EQ(neighbours->events(), (Events{"HotKey registerHotKey"}));
    // Both sets are filed even with the global setting off; the setting decides about registering,
    // not about filing.
    const auto local = CmdDataStack::shared().getStackObject("LocalHotKey");
    const auto global = CmdDataStack::shared().getStackObject("GlobalHotKey");
    ASSERT_TRUE(std::dynamic_pointer_cast<HotKeySet>(local));
    ASSERT_TRUE(std::dynamic_pointer_cast<HotKeySet>(global));
    EXPECT_NE(local, global);

    hub.updateValue(Value{{"UseGlobalHotKey", true}}, "GlobalHotKey", HubValueKind::Settings, false);
    change->registerHotKey();
    // The log runs on over both calls: the first entry is from the first call, and the second call
    // adds the local and then the global registration.
    EXPECT_EQ(neighbours->events(),
              (Events{"HotKey registerHotKey", "HotKey registerHotKey", "GlobalHotKey registerHotKey"}));
    EXPECT_EQ(CmdDataStack::shared().getStackObject("LocalHotKey"), local) << "a taken key was refilled";
}

TEST(ConfigLyricViewProcedure, ShowsTheDesktopLyricOnlyWhenItWasOpen) {
    auto& hub = AppNotifyCenter::shared();
    const auto neighbours = std::make_shared<test::RecordingNeighbours>();
    const ConfigLyricViewProcedure procedure(neighbours);

    hub.updateValue(Value{{"status", false}}, "DesktopView", HubValueKind::Settings, false);
    procedure.run();
    EXPECT_TRUE(neighbours->events().empty());

    hub.updateValue(Value{{"status", true}}, "DesktopView", HubValueKind::Settings, false);
    procedure.run();
    EXPECT_EQ(neighbours->events(), (Events{"getController", "showWithHandler"}));

    neighbours->window = nullptr;  // the window cannot be made
    procedure.run();
    // Two entries came from the run before and this one adds a single entry, so the procedure
    // stops once it gets no window.
    EXPECT_EQ(neighbours->events().size(), 3u);
}

}  // namespace
