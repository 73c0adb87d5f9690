/*
 * Checks how a page message is split between the host and the command chain. A registration goes
 * to the host, which keeps the numbers, while another sub-command of the same cmd reaches the
 * filed handler with the host as its sender. Both answer through the same reply function, so the
 * collected replies also show the order.
 */
#include "shell/commands/PageCommandEntry.h"

#include "../RecordingCmdHandler.h"
#include "../RecordingPageHost.h"

#include <gtest/gtest.h>

using plat::Value;

namespace {

TEST(PageCommandEntryTest, TheHostKeepsTheRegistrationAndSendsTheRestThroughTheChain) {
    const auto host = std::make_shared<test::RecordingPageHost>();
    std::vector<Value> replies;
    const plat::ScriptReply reply = [&](const Value& value) { replies.push_back(value); };
    std::vector<ProgressCmdDelegate*> senders;
    const auto handler =
        test::RecordingCmdHandler::filed("CommonCmdHandler",
                                         [&](std::int64_t, std::int64_t subCmd, const Value&, const plat::ScriptReply&,
                                             ProgressCmdDelegate& sender) -> std::optional<Value> {
                                             senders.push_back(&sender);
                                             return Value{{"subCmd", subCmd}};
                                         });

    // The text "x" among the registers is skipped without spoiling the rest, leaving 21 and 22.
    routePageMessage(Value{{"cmd", 11}, {"subCmd", 2}, {"params", Value{{"registers", plat::Array{21, "x", 22}}}}},
                     reply, *host);
    EXPECT_EQ(host->registered, (std::set<std::int64_t>{21, 22}));
    EXPECT_TRUE(senders.empty()) << "a registration is no command of the chain";

    // A cmd given as text and a subCmd given as 7.0 still route, and the handler sees the whole
    // number 7.
    routePageMessage(Value{{"cmd", "11"}, {"subCmd", 7.0}}, reply, *host);
    EXPECT_EQ(senders, std::vector<ProgressCmdDelegate*>{host.get()});
    EXPECT_EQ(replies, (std::vector<Value>{Value{{"status", true}, {"msg", ""}}, Value{{"subCmd", 7}}}));
    handler->unfile();
}

}  // namespace
