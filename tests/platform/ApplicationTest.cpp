/*
 * Checks the application's launch and quit order, its URL events, a registry that makes objects by
 * name, extended attributes, detached programs and the desktop opener. The application and the
 * main run loop are shared by the whole process, so a test that installs a delegate or handler
 * takes it out again before its locals go. Calls that can fail here mostly return an optional
 * error, where empty means success, which is why EXPECT_FALSE often stands for a call that worked.
 * Programs are started without waiting for them, so their effects are polled for in the file
 * system.
 */
#include "platform/app/ClassRegistry.h"
#include "platform/files/ExtendedAttribute.h"
#include "platform/runloop/RunLoop.h"
#include "platform/system/SpawnDetached.h"
#include "platform/system/SystemWorkspace.h"
#include "platform/view/Application.h"

#include "support/ScopedEnv.h"
#include "support/TempDir.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <thread>

using namespace std::chrono_literals;

namespace {

// Keeps the callbacks in one list, so a test can compare their order as well as their number. The
// answer to a quit request is read at the time of the call and can be changed between two
// requests.
class RecordingDelegate final : public plat::ApplicationDelegate {
public:
    void applicationWillFinishLaunching() override { calls.push_back("will"); }
    void applicationDidFinishLaunching() override { calls.push_back("did"); }
    TerminateReply applicationShouldTerminate() override {
        calls.push_back("should");
        return reply;
    }
    void applicationWillTerminate() override { calls.push_back("willTerminate"); }

    TerminateReply reply = TerminateReply::Now;
    std::vector<std::string> calls;
};

struct Shape {
    // Objects are held through the base type, so destroying one needs the virtual destructor.
    virtual ~Shape() = default;
    virtual int sides() const = 0;
};
struct Triangle : Shape {
    int sides() const override { return 3; }
};
struct Square : Shape {
    int sides() const override { return 4; }
};

}  // namespace

TEST(Application, RunLaunchesAndEndsWhenTheDelegateAgreesToTerminate) {
    auto& application = plat::Application::shared();
    const auto delegate = std::make_shared<RecordingDelegate>();
    application.setDelegate(delegate);
    delegate->reply = plat::ApplicationDelegate::TerminateReply::Cancel;
    // Queued before run() starts, so the block runs inside the loop; without it nothing here would
    // end run().
    plat::RunLoop::main().perform([&] {
        application.terminate();  // refused
        delegate->reply = plat::ApplicationDelegate::TerminateReply::Now;
        application.terminate();
        // Adds no entry to the list: the two "should" entries come from the refused request and
        // the accepted one.
        application.terminate();  // already terminated
    });
    EXPECT_EQ(application.run(), 0);
    EXPECT_EQ(delegate->calls, (std::vector<std::string>{"will", "did", "should", "should", "willTerminate"}));
    application.setDelegate(nullptr);
}

TEST(Application, UrlEventsReachTheInstalledHandlerOnly) {
    auto& application = plat::Application::shared();
    std::vector<std::string> heard;
    // With no handler installed the text is dropped, not kept for later: "before" is missing from
    // the list below.
    application.deliverURLEvent("before");
    application.setURLEventHandler([&](const std::optional<std::string>& url) { heard.push_back(url.value_or("-")); });
    application.deliverURLEvent("plimo://x");
    application.deliverURLEvent(std::nullopt);
    // The handler holds a reference to the local list, so it must be gone before the test returns.
    application.setURLEventHandler(nullptr);
    EXPECT_EQ(heard, (std::vector<std::string>{"plimo://x", "-"}));
}

TEST(ClassRegistry, CreatesOnlyRegisteredClassesEachTimeAnew) {
    plat::ClassRegistry<Shape> registry;
    registry.registerClass<Triangle>("Triangle");
    EXPECT_FALSE(registry.create("Square"));
    const auto a = registry.create("Triangle");
    const auto b = registry.create("Triangle");
    ASSERT_TRUE(a && b);
    // Both objects are alive here, so different addresses prove that the second call did not hand
    // out the first object again.
    EXPECT_NE(a, b);
    EXPECT_EQ(a->sides(), 3);
    // A name registered twice takes the later class: the same "Triangle" now makes an object with
    // 4 sides.
    registry.registerClass<Square>("Triangle");
    EXPECT_EQ(registry.create("Triangle")->sides(), 4);
    registry.unregisterClass("Triangle");
    EXPECT_FALSE(registry.isRegistered("Triangle"));
    EXPECT_FALSE(registry.create("Triangle"));
}

TEST(ExtendedAttribute, SetReplaceAndReadBack) {
    test::TempDir dir;
    // The length is given explicitly, so the value is exactly one byte and not text that ends at a
    // terminator.
    const auto first = plat::setExtendedAttribute(dir.path(), "user.plimo.test", std::string_view("\x01", 1));
    if (first && first->code() == ENOTSUP) GTEST_SKIP() << "no user extended attributes here";
    ASSERT_FALSE(first);
    EXPECT_EQ(plat::getExtendedAttribute(dir.path(), "user.plimo.test").value, std::string(1, '\x01'));
    // Goes from 1 byte to 300 under the same name, so both replacing a value and reading back a
    // longer one are covered.
    ASSERT_FALSE(plat::setExtendedAttribute(dir.path(), "user.plimo.test", std::string(300, 'x')));
    EXPECT_EQ(plat::getExtendedAttribute(dir.path(), "user.plimo.test").value, std::string(300, 'x'));

    const auto missing = plat::getExtendedAttribute(dir.path(), "user.plimo.none");
    EXPECT_FALSE(missing.value);
    ASSERT_TRUE(missing.error);
    // A missing attribute is an error with its own code, not an empty value.
    EXPECT_EQ(missing.error->code(), ENODATA);
    // Only the user name space is open to programs like this one.
    const auto system = plat::setExtendedAttribute(dir.path(), "plimo.test", "x");
    ASSERT_TRUE(system);
    EXPECT_EQ(system->code(), EOPNOTSUPP);
}

TEST(SpawnDetached, StartsTheProgramWithoutWaitingAndReportsAFailedExec) {
    test::TempDir dir;
    const auto touch = plat::findOnPath("touch");
    ASSERT_TRUE(touch);
    const auto made = dir / "made by touch";
    // The first list entry becomes the program's own name, so the path to create is the second.
    ASSERT_FALSE(plat::spawnDetached(*touch, {"touch", made.string()}));
    EXPECT_TRUE(test::waitUntil([&] { return std::filesystem::exists(made); }));

    // The child is detached, yet a failure to start it still reaches the caller as the exec error.
    const auto error = plat::spawnDetached(dir / "no such program", {"x"});
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), ENOENT);
    EXPECT_FALSE(plat::findOnPath("no-such-program-anywhere"));
}

TEST(SystemWorkspace, OpensOnlyTextsThatStartWithAScheme) {
    plat::SystemWorkspace workspace;
    // Each text lacks a valid scheme in its own way: "://x" has nothing before the colon, "1http"
    // starts with a digit, "-a" with a dash, and "help page" has no colon at all.
    for (const auto* text : {"--help", "", "://x", "1http://x", "help page", "-a:b"}) {
        const auto error = workspace.openURL(text);
        ASSERT_TRUE(error) << text;
        EXPECT_EQ(error->code(), EINVAL) << text;
    }
}

TEST(SystemWorkspace, OpensAndRevealsAbsolutePathsThroughTheOpener) {
    // An "xdg-open" of the test's own writes what it was handed.
    test::TempDir dir;
    const auto opened = dir / "opened";
    {
        std::ofstream script(dir / "xdg-open");
        // Appends one line per start, with the arguments joined by spaces, so the file shows both
        // how often the opener ran and with what.
        script << "#!/bin/sh\nprintf '%s\\n' \"$*\" >> '" << opened.string() << "'\n";
    }
    std::filesystem::permissions(dir / "xdg-open", std::filesystem::perms::owner_all);
    // The test's folder comes first and so wins over an installed opener; the system folders stay
    // for what the script needs.
    const test::ScopedEnv path("PATH", dir.path().string() + ":/usr/bin:/bin");
    const auto text = [&opened] {
        std::ifstream in(opened);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    plat::SystemWorkspace workspace;

    EXPECT_FALSE(workspace.openFile("-relative"));
    EXPECT_FALSE(workspace.revealFile("relative/file"));
    // The opener would open or run a file where a folder was meant: an item
    // is revealed only in a folder that exists.
    EXPECT_FALSE(workspace.revealFile(dir / "xdg-open" / "x"));
    EXPECT_FALSE(workspace.revealFile(dir / "missing" / "song.mp3"));
    // Resolved first, so that a symbolic link in the temporary path cannot make the expected text
    // differ.
    const auto folder = std::filesystem::canonical(dir.path()) / "folder";
    std::filesystem::create_directory(folder);
    EXPECT_TRUE(workspace.openFile(folder));
    ASSERT_TRUE(test::waitUntil([&] { return text().find('\n') != std::string::npos; }));
    EXPECT_TRUE(workspace.revealFile(dir / "folder" / "song.mp3"));
    EXPECT_TRUE(workspace.revealFile(dir / "folder" / "inner/"));
    // The same folder three times: once opened itself and twice as the parent of a revealed item.
    // Neither "song.mp3" nor "inner/" exists, so only the folder has to, and a trailing slash
    // still leads to the parent.
    const std::string expected = folder.string() + "\n" + folder.string() + "\n" + folder.string() + "\n";
    EXPECT_TRUE(test::waitUntil([&] { return text() == expected; })) << text();
}
