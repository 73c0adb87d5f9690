/*
 * Checks the command chain between the main form's page and the native handlers in both
 * directions. A page message carries a cmd, which picks a handler filed in the shared
 * CmdChainManager, and a subCmd, which picks a method from that handler's table; the answer
 * returns through a reply, at most once and on the main thread. Native commands go the other way:
 * a gate filed by class name sees the data first, and what it lets through is sent to the page.
 * Handlers live in a manager shared by the process, so the fixture empties the page chain after
 * each test.
 */
#include "MainFormPage.h"

#include "../RecordingCmdHandler.h"
#include "platform/runloop/RunLoop.h"
#include "shell/ShellCmdHandlerServices.h"
#include "shell/commands/CmdHandlerTool.h"

#include "support/Wait.h"

#include <gtest/gtest.h>

#include <thread>

using plat::Value;

namespace {

/// A page-command handler with a method table: 1 answers at once, 3 keeps
/// the reply, 4 answers through the reply and returns an answer as well.
class TablePageHandler : public ZQBaseCmdHandler {
public:
    // The name is the key the handler is filed under, and it is what brings it the page commands
    // numbered 13.
    std::string_view className() const override { return "MusicCmdHandler"; }
    std::optional<Value> handleCmd(std::int64_t, std::int64_t subCmd, const Value& params,
                                   const plat::ScriptReply& reply, ProgressCmdDelegate& sender) override {
        // The cmd has done its work once this handler is chosen; the table is searched by subCmd
        // alone. A number it does not list, such as 7, leaves the page without an answer.
        return CmdHandlerTool::handlerWithDictionary(cmdFunctions_, *this, subCmd, params, reply, sender);
    }

    // The reply of the last subCmd 3, for a test to call after the command has returned.
    plat::ScriptReply kept;

private:
    std::optional<Value> now(const Value& params, const plat::ScriptReply&, ProgressCmdDelegate&) {
        return Value{{"status", true}, {"msg", ""}, {"echo", params["x"]}};
    }
    std::optional<Value> later(const Value&, const plat::ScriptReply& reply, ProgressCmdDelegate&) {
        kept = reply;
        // No value means no answer yet; the kept copy of the reply can still give one.
        return std::nullopt;
    }
    std::optional<Value> both(const Value&, const plat::ScriptReply& reply, ProgressCmdDelegate&) {
        reply(Value{{"status", true}, {"msg", "first"}});
        return Value{{"status", true}, {"msg", "second"}};
    }

    const CmdHandlerTool::CmdFunctions<TablePageHandler, std::int64_t> cmdFunctions_{
        {1, &TablePageHandler::now}, {3, &TablePageHandler::later}, {4, &TablePageHandler::both}};
};

/// A gate under a native handler's name that lets everything through and
/// notes where it ran.
class RecordingWebHandler : public ZQBaseWebCmdHandler {
public:
    explicit RecordingWebHandler(std::string name) : name_(std::move(name)) {}
    std::string_view className() const override { return name_; }
    std::optional<Value> handleWebCmd(std::int64_t, std::int64_t, const Value& data, const std::string&) override {
        // One entry for each run, so the size tells how often the gate ran and the values tell on
        // which thread.
        ranOnMain.push_back(plat::RunLoop::isMainThread());
        // Returning the data unchanged is what lets the command pass.
        return data;
    }
    std::vector<bool> ranOnMain;

private:
    const std::string name_;
};

class CmdChainManagerTest : public test::MainFormPageTest {
protected:
    void TearDown() override {
        // The loop below asks for the first entry afresh each time, because removing a handler
        // changes the map and an iterator kept across it could dangle.
        auto& manager = CmdChainManager::shared();
        while (!manager.chain().empty()) manager.removeCmdHandler(manager.chain().begin()->second);
        MainFormPageTest::TearDown();
    }
};

}  // namespace

TEST_F(CmdChainManagerTest, PageCommandsReachTheirHandlerByNumberAndAreAnsweredOnce) {
    const auto table = std::make_shared<TablePageHandler>();
    CmdChainManager::shared().addCmdHandler(table);
    int commonCalls = 0;
    // Stands in for the handler of the commands numbered 11 and counts what reaches it.
    const auto common = test::RecordingCmdHandler::filed(
        "CommonCmdHandler", [&](auto, auto, const Value&, const plat::ScriptReply&, ProgressCmdDelegate&) {
            ++commonCalls;
            return std::optional<Value>(Value{{"status", true}});
        });
    openMainForm();

    struct Case {
        const char* json;
        bool answered;
    };
    // Numbers may come as whole numbers, as 13.0 or as digits in a string; "13x", true, a list and
    // values too large for 64 bits are refused. The last subCmd is 2^64 + 1, which would wrap
    // round to 1, a number that is answered, if it were simply cut to 64 bits.
    for (const auto& c :
         {Case{R"({"cmd": 15, "subCmd": 1})", false}, Case{R"({"cmd": 10, "subCmd": 1})", false},
          Case{R"({"cmd": 40, "subCmd": 1})", false}, Case{R"({"cmd": -13, "subCmd": 1})", false},
          Case{R"({"cmd": 13, "subCmd": 7})", false}, Case{R"({"cmd": 12, "subCmd": 1})", false},
          Case{R"({"cmd": 13, "subCmd": 1})", true}, Case{R"({"cmd": "13", "subCmd": "1"})", true},
          Case{R"({"cmd": 13.0, "subCmd": 1})", true}, Case{R"({"cmd": "13x", "subCmd": 1})", false},
          Case{R"({"cmd": true, "subCmd": 1})", false}, Case{R"({"cmd": [13], "subCmd": 1})", false},
          Case{R"({"cmd": 1e30, "subCmd": 1})", false}, Case{R"({"cmd": 13, "subCmd": "99999999999999999999"})", false},
          Case{R"({"cmd": 13, "subCmd": 18446744073709551617})", false}}) {
        const auto reply = page().postMessage("Supercall", c.json);
        ASSERT_TRUE(reply) << c.json;
        EXPECT_EQ(reply->answered, c.answered) << c.json;
        // Unanswered commands have no calls and answered ones have one; two would mean the page
        // was answered twice.
        EXPECT_LE(reply->calls, 1) << c.json;
    }

    // The page host answers 11/2 itself.
    const auto registration = page().postMessage("Supercall", R"({"cmd": 11, "subCmd": 2})");
    EXPECT_TRUE(registration->answered);
    EXPECT_EQ(commonCalls, 0) << "11/2 reached the chain";
    EXPECT_TRUE(page().postMessage("Supercall", R"({"cmd": 11, "subCmd": 9})")->answered);
    // Shows that the counter does work for cmd 11, which gives the zero above its meaning.
    EXPECT_EQ(commonCalls, 1);

    const auto echoed = page().postMessage("Supercall", R"({"cmd": 13, "subCmd": 1, "params": {"x": "y"}})");
    EXPECT_EQ(echoed->value["echo"], Value("y"));

    // A method that answers through the reply and returns an answer too
    // reaches the page once, with its first answer.
    const auto both = page().postMessage("Supercall", R"({"cmd": 13, "subCmd": 4})");
    EXPECT_EQ(both->calls, 1);
    EXPECT_EQ(both->value["msg"], Value("first"));
    // The handler counts through a reference to a local variable, so it has to leave the chain
    // before the test returns.
    common->unfile();
}

TEST_F(CmdChainManagerTest, AKeptReplyAnswersOnceOnTheMainThread) {
    const auto table = std::make_shared<TablePageHandler>();
    CmdChainManager::shared().addCmdHandler(table);
    openMainForm();
    const auto reply = page().postMessage("Supercall", R"({"cmd": 13, "subCmd": 3})");
    ASSERT_TRUE(table->kept);
    EXPECT_FALSE(reply->answered);

    // The work ends on another thread, twice by mistake.
    std::thread worker([kept = table->kept] {
        // Both calls are made before the main loop runs again, and the first one has to win.
        kept(Value{{"status", true}, {"msg", "later"}});
        kept(Value{{"status", false}, {"msg", "again"}});
    });
    worker.join();
    // The worker has finished, but the main loop has not run since, so the answer can only be
    // waiting there.
    EXPECT_FALSE(reply->answered) << "the reply reached the page off the main thread";
    EXPECT_TRUE(plat::RunLoop::main().runUntil([&] { return reply->answered; }, test::scaled(std::chrono::seconds(5))));
    // One more turn gives the second answer its chance to arrive, should it have been queued too.
    plat::RunLoop::main().runOnce();
    EXPECT_EQ(reply->calls, 1);
    EXPECT_EQ(reply->value["msg"], Value("later"));
}

TEST_F(CmdChainManagerTest, HandlersAreFiledByClassName) {
    auto& manager = CmdChainManager::shared();
    // A null handler is ignored, not filed under some empty name.
    manager.addCmdHandler(nullptr);
    manager.addWebCmdHandler(nullptr);
    EXPECT_TRUE(manager.chain().empty());
    // Unknown handler classes are skipped.
    const auto service = cmdChainService(shellCmdHandlerServices());
    for (const char* name :
         {"CommonCmdHandler", "PlayControlCmdHandler", "MusicCmdHandler", "MVCmdHandler", "NoSuchHandler"}) {
        service->addCmdHandler(name);
    }
    service->addWebCmdHandler("NoSuchHandler");
    // Five names were asked for and the unknown one was passed over.
    EXPECT_EQ(manager.chain().size(), 4u);
    EXPECT_TRUE(manager.chain().contains("CommonCmdHandler"));
    EXPECT_TRUE(manager.chain().contains("PlayControlCmdHandler"));
    EXPECT_TRUE(manager.chain().contains("MusicCmdHandler"));
    EXPECT_TRUE(manager.chain().contains("MVCmdHandler"));
    EXPECT_EQ(manager.webChain().size(), 3u);

    const auto first = std::make_shared<RecordingWebHandler>("MusicWebHandler");
    const auto second = std::make_shared<RecordingWebHandler>("MusicWebHandler");
    manager.addWebCmdHandler(first);
    manager.addWebCmdHandler(second);
    // One class name holds one handler, so the later one takes the earlier one's place.
    EXPECT_EQ(manager.webChain().at("MusicWebHandler"), second);
    manager.progressWebCmd(23, 1, Value{{"a", 1}}, "MainForm");
    EXPECT_TRUE(first->ranOnMain.empty()) << "the replaced handler still served";
    EXPECT_EQ(second->ranOnMain.size(), 1u);

    // Removal goes by the class name.
    manager.removeWebCmdHandler(first);
    EXPECT_FALSE(manager.webChain().contains("MusicWebHandler"));
    // The name is already gone; removing it again must do nothing and leave the other gates alone.
    manager.removeWebCmdHandler(first);
    EXPECT_FALSE(manager.webChain().empty()) << "the other handlers went too";
}

TEST_F(CmdChainManagerTest, NativeCommandsPassOnlyTheirHandlersGates) {
    auto& manager = CmdChainManager::shared();
    // Before the main form is registered the gate runs, and nothing is sent.
    const auto recorder = std::make_shared<RecordingWebHandler>("MusicWebHandler");
    manager.addWebCmdHandler(recorder);
    manager.progressWebCmd(23, 1, Value{{"early", true}}, "MainForm");
    EXPECT_EQ(recorder->ranOnMain.size(), 1u);
    // Files the real gate under the recorder's name, which puts the recorder out of use for the
    // rest of the test.
    cmdChainService(shellCmdHandlerServices())->addWebCmdHandler("MusicWebHandler");

    openMainForm();
    EXPECT_TRUE(sentToPage().empty());
    std::vector<Value> expected;
    // The subCmds each cmd's gate lets through, 29 pairs in all; everything else must be stopped.
    const std::map<std::int64_t, std::set<std::int64_t>> gates{{21, {1, 2, 3, 5, 6, 7, 8, 9, 10, 11, 14}},
                                                               {22, {1, 2, 3, 4, 6}},
                                                               {23, {1, 2}},
                                                               {24, {1, 2, 3, 5, 6, 7, 8, 9, 10, 11, 14}}};
    // Runs past the listed numbers at both ends, 448 commands in all, so that a gate open too wide
    // shows as an extra message.
    for (std::int64_t cmd = -1; cmd <= 26; ++cmd) {
        for (std::int64_t subCmd = 0; subCmd <= 15; ++subCmd) {
            // Gives each command data of its own, 2105 for 21/5, so a message that is lost,
            // doubled or out of order cannot pass for another.
            const Value data{{"n", cmd * 100 + subCmd}};
            manager.progressWebCmd(cmd, subCmd, data, "MainForm");
            const auto gate = gates.find(cmd);
            if (gate != gates.end() && gate->second.contains(subCmd)) {
                expected.push_back(Value{{"cmd", cmd}, {"subCmd", subCmd}, {"data", data}});
            }
        }
    }
    EXPECT_EQ(sentToPage(), expected);

    // Another call name reaches no page.
    manager.progressWebCmd(21, 5, Value{{"type", "back"}}, "Nobody");
    EXPECT_EQ(sentToPage().size(), expected.size());
}

TEST_F(CmdChainManagerTest, ANativeCommandFromAWorkerIsSentOnTheMainThread) {
    const auto recorder = std::make_shared<RecordingWebHandler>("MusicWebHandler");
    CmdChainManager::shared().addWebCmdHandler(recorder);
    openMainForm();
    std::thread worker([] { CmdChainManager::shared().progressWebCmd(23, 2, Value{{"w", 1}}, "MainForm"); });
    worker.join();
    // Not even the gate has run on the worker: the whole command waits for the main loop, so gates
    // need not be written for several threads.
    EXPECT_TRUE(recorder->ranOnMain.empty());
    EXPECT_TRUE(
        plat::RunLoop::main().runUntil([&] { return !sentToPage().empty(); }, test::scaled(std::chrono::seconds(5))));
    EXPECT_EQ(recorder->ranOnMain, std::vector<bool>{true});
    EXPECT_EQ(sentToPage(), (std::vector<Value>{Value{{"cmd", 23}, {"subCmd", 2}, {"data", Value{{"w", 1}}}}}));
}
