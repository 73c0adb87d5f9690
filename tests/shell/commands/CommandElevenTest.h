#pragma once

#include "MainFormPage.h"
#include "shell/commands/PageCommands.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

namespace test {

/// A main form whose page posts common-command messages and reads the replies.
class CommandElevenTest : public MainFormPageTest {
protected:
    std::shared_ptr<const plat::PageDouble::Reply> send(CommonCmd subCmd, const plat::Value& params) {
        const plat::Value message{
            {"cmd", commandNumber(PageCmd::Common)}, {"subCmd", commandNumber(subCmd)}, {"params", params}};
        return page().postMessage("Supercall", plat::json::serialize(message));
    }
    /// The reply the page got at once, and only once; a failure when there is none.
    plat::Value now(CommonCmd subCmd, const plat::Value& params) {
        const auto reply = send(subCmd, params);
        EXPECT_TRUE(reply->answered) << params << " was not answered at once";
        EXPECT_EQ(reply->calls, 1) << params;
        return reply->value;
    }
};

}  // namespace test
