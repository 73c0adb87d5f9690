/*
 * Checks the messages that native code sends to the web page in the main form, comparing each
 * recorded message whole with the expected cmd, subCmd and data. The tests open the main form,
 * call the senders and read back what reached the page through sentToPage(). Some senders deliver
 * before they return when called on the main thread, while others queue on the main run loop, so
 * those tests have to turn the loop before they look. Further tests cover completions found by
 * block id, leaving full screen before an action, and calls made from another thread.
 */
#include "MainFormPage.h"

#include "foundation/reactions/CmdDataStack.h"
#include "platform/notify/NotificationCenter.h"
#include "platform/runloop/RunLoop.h"
#include "platform/view/Application.h"
#include "shell/ShellWiring.h"
#include "shell/commands/CommonWebCmdHandler.h"
#include "shell/commands/PlayWebCmdHandler.h"
#include "shell/commands/WebCallBackObject.h"

#include "support/Wait.h"

#include <gtest/gtest.h>

#include <thread>

using plat::Value;

namespace {

using NativeToPageTest = test::MainFormPageTest;

// Builds the envelope that the expectations compare against. Since whole values are compared, an
// extra or missing key in a sent message fails a test just as a wrong number does.
Value nativeMessage(std::int64_t cmd, std::int64_t subCmd, Value data) {
    return Value{{"cmd", cmd}, {"subCmd", subCmd}, {"data", std::move(data)}};
}

/// The stack of waiting completions, filed once for the whole run.
std::shared_ptr<WebCallBackStack> callBackStack() {
    auto& stack = CmdDataStack::shared();
    // The object is read back from the shared stack instead of being kept from this call, so the
    // test works with whatever is really filed under the key. The cast gives null if that object
    // has another type, which the caller asserts against.
    stack.pushStackObject(WebCallBackStack::kKey, std::make_shared<WebCallBackStack>());
    return std::dynamic_pointer_cast<WebCallBackStack>(stack.getStackObject(WebCallBackStack::kKey));
}

}  // namespace

TEST_F(NativeToPageTest, EachSenderSendsItsMessageToTheMainForm) {
    openMainForm();
    const Value songs(plat::Array{Value{{"hash", "h1"}}, Value{{"hash", "h2"}}});
    struct Case {
        const char* what;
        std::function<void()> send;
        Value message;
    };
    // Senders that take no arguments are listed as plain function pointers, the others as lambdas
    // that fix the arguments. The second argument of playLocalFiles chooses the source: 2 gives
    // "drag" and 0 gives "rightKey". The two lambdas that use songs capture it by reference, so it
    // has to outlive this table.
    const std::vector<Case> cases{
        {"packageUpdate", [] { CommonWebCmdHandler::packageUpdate(1, 0.5); },
         nativeMessage(21, 7, Value{{"status", 1}, {"progress", 0.5}})},
        {"packageUpdate current", [] { CommonWebCmdHandler::packageUpdate(-1, 0); },
         nativeMessage(21, 7, Value{{"status", -1}, {"progress", 0.0}})},
        {"hotKeyBack", CommonWebCmdHandler::hotKeyBack, nativeMessage(21, 5, Value{{"type", "back"}})},
        {"hotKeyForword", CommonWebCmdHandler::hotKeyForward, nativeMessage(21, 5, Value{{"type", "forward"}})},
        {"hotKeyRefreash", CommonWebCmdHandler::hotKeyRefresh, nativeMessage(21, 5, Value{{"type", "refresh"}})},
        {"hotKeySearch", CommonWebCmdHandler::hotKeySearch, nativeMessage(21, 5, Value{{"type", "search"}})},
        {"sendLaunchInfoWithData", [] { CommonWebCmdHandler::sendLaunchInfoWithData("plimo://open?x=1"); },
         nativeMessage(21, 10, Value{{"data", "plimo://open?x=1"}})},
        {"showWebNameView",
         [] {
             CommonWebCmdHandler::showWebNameView("MainForm", Value{{"name", "mv"}});
         },
         nativeMessage(21, 8, Value{{"name", "mv"}})},
        {"listenFileWithcallName",
         [] {
             CommonWebCmdHandler::listenFileWithCallName("MainForm", Value{{"p", "/a"}});
         },
         nativeMessage(21, 9, Value{{"p", "/a"}})},
        {"play", PlayWebCmdHandler::play, nativeMessage(22, 4, Value{{"play", 1}})},
        {"pause", PlayWebCmdHandler::pause, nativeMessage(22, 4, Value{{"pause", 1}})},
        {"playPre", PlayWebCmdHandler::playPre, nativeMessage(22, 4, Value{{"pre", 1}})},
        {"playNext", PlayWebCmdHandler::playNext, nativeMessage(22, 4, Value{{"next", 1}})},
        {"like", PlayWebCmdHandler::like, nativeMessage(22, 4, Value{{"like", 1}})},
        {"download", PlayWebCmdHandler::download, nativeMessage(22, 4, Value{{"download", 1}})},
        {"playMode", [] { PlayWebCmdHandler::playMode(3); }, nativeMessage(22, 4, Value{{"mode", 3}})},
        {"maxSizeCache", [] { PlayWebCmdHandler::maxSizeCache(200); }, nativeMessage(22, 4, Value{{"maxSize", 200}})},
        {"deleted", PlayWebCmdHandler::deleted, nativeMessage(22, 4, Value{{"deleteStatus", 1}})},
        {"playLocalFiles drag", [&] { PlayWebCmdHandler::playLocalFiles(songs, 2); },
         nativeMessage(22, 6, Value{{"source", "drag"}, {"songs", songs}})},
        {"playLocalFiles rightKey", [&] { PlayWebCmdHandler::playLocalFiles(songs, 0); },
         nativeMessage(22, 6, Value{{"source", "rightKey"}, {"songs", songs}})},
        {"notifyToDo", [] { PlayWebCmdHandler::notifyToDo(3); }, nativeMessage(24, 1, Value{{"type", 3}})},
        {"notifyToDo with data",
         [] {
             PlayWebCmdHandler::notifyToDo(4, Value{{"singer", "s"}});
         },
         nativeMessage(24, 1, Value{{"type", 4}, {"data", Value{{"singer", "s"}}}})},
    };
    for (const auto& c : cases) {
        // Messages pile up across the cases, so a case is judged by growth: with 4 messages before
        // the call, exactly 5 must be there after it.
        const std::size_t before = sentToPage().size();
        c.send();
        const auto sent = sentToPage();
        // This has to be an assertion that ends the test, because back() on an empty list would be
        // undefined if the first sender sent nothing.
        ASSERT_EQ(sent.size(), before + 1) << c.what << " sent nothing at once";
        EXPECT_EQ(sent.back(), c.message) << c.what;
    }
}

TEST_F(NativeToPageTest, SomeSendersGoThroughTheMainQueueAndNothingIsNeverSent) {
    openMainForm();
    // These four calls only queue their messages. Their order matters, as the final comparison
    // expects the page to receive them in the order they were made.
    CommonWebCmdHandler::webLogout("u1");
    CommonWebCmdHandler::lyricModeDidChange(Value{{"mode", 2}});
    CommonWebCmdHandler::systemWakeupAndSleepNotify(false);
    CommonWebCmdHandler::systemWakeupAndSleepNotify(true);
    // No data, no message.
    CommonWebCmdHandler::lyricModeDidChange(Value());
    CommonWebCmdHandler::showWebNameView("MainForm", Value());
    CommonWebCmdHandler::listenFileWithCallName("MainForm", Value());
    // The run loop has not been turned since the form opened, so anything found here was delivered
    // inside one of the calls above.
    EXPECT_TRUE(sentToPage().empty()) << "a main-queue sender sent at once";

    const std::vector<Value> expected{
        nativeMessage(21, 6, Value{{"data", "u1"}}), nativeMessage(21, 3, Value{{"mode", 2}}),
        nativeMessage(21, 11, Value{{"type", "sleep"}}), nativeMessage(21, 11, Value{{"type", "wake"}})};
    EXPECT_TRUE(plat::RunLoop::main().runUntil([&] { return sentToPage().size() >= expected.size(); },
                                               test::scaled(std::chrono::seconds(5))));
    // The wait above ends as soon as four messages are in. One more turn gives a message wrongly
    // queued by the null-data calls the chance to arrive and break the exact comparison below.
    plat::RunLoop::main().runOnce();
    EXPECT_EQ(sentToPage(), expected);
}

// Two views with the same styles are shown, so only the block id in each message can tell their
// completions apart. The page would send such an id back, and the test plays that part by looking
// the completions up itself.
TEST_F(NativeToPageTest, ACommonViewsBlockIdFindsItsCompletion) {
    openMainForm();
    const auto stack = callBackStack();
    ASSERT_TRUE(stack);
    // The letter tells which completion ran and the number which button id it was given.
    std::vector<std::pair<char, std::int64_t>> clicks;
    const Value styles{{"title", "t"}, {"buttons", Value(plat::Array{"ok", "cancel"})}};
    CommonWebCmdHandler::showWebCommonView("MainForm", styles, [&](std::int64_t id) { clicks.emplace_back('a', id); });
    CommonWebCmdHandler::showWebCommonView("MainForm", styles, [&](std::int64_t id) { clicks.emplace_back('b', id); });

    const auto sent = sentToPage();
    ASSERT_EQ(sent.size(), 2u);
    std::vector<std::int64_t> ids;
    for (const auto& message : sent) {
        EXPECT_EQ(message["cmd"], Value(21));
        EXPECT_EQ(message["subCmd"], Value(8));
        EXPECT_EQ(message["data"]["title"], Value("t"));
        EXPECT_EQ(message["data"]["buttons"], styles["buttons"]);
        // Three entries are the two styles passed in plus the added blockId, so nothing else may
        // slip into the data.
        EXPECT_EQ(message["data"].size(), 3u);
        ASSERT_TRUE(message["data"]["blockId"].isInteger());
        ids.push_back(message["data"]["blockId"].toInt());
    }
    EXPECT_NE(ids[0], ids[1]) << "two waiting completions share an id";
    // The later completion is fetched first and given 7, then the earlier one is given 1. Clicks
    // recorded as b then a prove that the lookup goes by id and not by the order of filing.
    const auto second = stack->objectForKey(ids[1]);
    ASSERT_TRUE(second && second->callbackBlock());
    second->callbackBlock()(7);
    const auto first = stack->objectForKey(ids[0]);
    ASSERT_TRUE(first && first->callbackBlock());
    first->callbackBlock()(1);
    EXPECT_EQ(clicks, (std::vector<std::pair<char, std::int64_t>>{{'b', 7}, {'a', 1}}));
    // The stack is shared beyond this test, and the completions hold a reference to the local
    // clicks, so they must not stay filed after it returns.
    stack->removeObjectForKey(ids[0]);
    stack->removeObjectForKey(ids[1]);
}

TEST_F(NativeToPageTest, AnActionLeavesFullScreenFirst) {
    openMainForm();
    const auto window = mainForm->window();
    ASSERT_TRUE(window);
    // The steps up to the key window assertion set the scene: the main form's window must be both
    // full screen and key before the action is sent.
    window->setStyleMask(window->styleMask() | plat::kWindowStyleResizable);
    window->makeKeyAndOrderFront();
    window->toggleFullScreen();
    ASSERT_TRUE(window->isFullScreen());
    ASSERT_EQ(plat::Application::shared().keyWindow(), window);

    // Notes how many messages the page had at the moment of each notification. A single 0
    // therefore proves two things: the notification came once, and it came before the message.
    std::vector<std::size_t> sentWhenPosted;
    const plat::Subscription observer = plat::NotificationCenter::defaultCenter().addObserver(
        PlayWebCmdHandler::kFullScreenDidExit,
        [&](const plat::Notification&) { sentWhenPosted.push_back(sentToPage().size()); });
    PlayWebCmdHandler::notifyToDo(1);
    EXPECT_FALSE(window->isFullScreen());
    EXPECT_EQ(sentWhenPosted, std::vector<std::size_t>{0}) << "the page heard of the action before full screen ended";
    EXPECT_EQ(sentToPage(), (std::vector<Value>{nativeMessage(24, 1, Value{{"type", 1}})}));

    // Out of full screen nothing is posted.
    PlayWebCmdHandler::notifyToDo(2);
    // The count stays at 1 from the first action, so the second one added no notification.
    EXPECT_EQ(sentWhenPosted.size(), 1u);
}

TEST_F(NativeToPageTest, SendersOnOtherThreadsDeliverOnTheMainThread) {
    openMainForm();
    std::thread worker([] {
        PlayWebCmdHandler::playLocalFiles(Value(plat::Array{Value{{"hash", "w"}}}), 1);
        PlayWebCmdHandler::notifyToDo(6);
        CommonWebCmdHandler::listenFileWithCallName("MainForm", Value{{"p", "/w"}});
    });
    // Joining first means that all three calls have returned before the check, while the main run
    // loop has not yet turned. An empty list then shows that none of them touched the page from
    // the worker.
    worker.join();
    EXPECT_TRUE(sentToPage().empty()) << "the page was reached off the main thread";
    const std::vector<Value> expected{
        nativeMessage(22, 6, Value{{"source", "drag"}, {"songs", Value(plat::Array{Value{{"hash", "w"}}})}}),
        nativeMessage(24, 1, Value{{"type", 6}}), nativeMessage(21, 9, Value{{"p", "/w"}})};
    EXPECT_TRUE(plat::RunLoop::main().runUntil([&] { return sentToPage().size() >= expected.size(); },
                                               test::scaled(std::chrono::seconds(5))));
    // Delivery keeps the order of the calls on the worker, even though the same three senders
    // deliver at once when called on the main thread.
    EXPECT_EQ(sentToPage(), expected);
}

TEST_F(NativeToPageTest, TheShellServicesSendThroughTheChain) {
    openMainForm();
    const ShellServices services = shellServices();
    services.page->sendLaunchInfoWithData("plimo://song/1");
    services.page->showWebNameView("MainForm", Value{{"view", "settings"}});
    services.reactions->maxSizeCache(1024);
    // The first three messages are expected without turning the loop, so going through the
    // services must not add a delay to these senders.
    EXPECT_EQ(sentToPage(), (std::vector<Value>{nativeMessage(21, 10, Value{{"data", "plimo://song/1"}}),
                                                nativeMessage(21, 8, Value{{"view", "settings"}}),
                                                nativeMessage(22, 4, Value{{"maxSize", 1024}})}));
    // This sender queues on the main loop through the service as well, so its message is awaited
    // as the fourth.
    services.page->systemWakeupAndSleepNotify(true);
    EXPECT_TRUE(plat::RunLoop::main().runUntil([&] { return sentToPage().size() == 4; },
                                               test::scaled(std::chrono::seconds(5))));
    EXPECT_EQ(sentToPage().back(), nativeMessage(21, 11, Value{{"type", "wake"}}));
}
