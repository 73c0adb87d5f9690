/*
 * Checks the update prompt from the server's reply to its buttons, text and pixels, and the
 * putting off until tomorrow. Two tests hand replies and versions straight to the request and
 * model code; those on UpdatePrompt either go through the local server or set a view model
 * themselves. A model set with setViewModel is shown only after the main loop has turned, hence
 * the advance(0) before the prompt is read or pressed. The last test compares the fuzz seeds with
 * the replies written out here.
 */
#include "UpdateFixture.h"

#include "foundation/controls/ZQButton.h"
#include "foundation/identity/ApplicationInfo.h"
#include "platform/app/ClassRegistry.h"
#include "platform/controls/TextField.h"
#include "platform/graphics/Image.h"
#include "platform/layer/Layer.h"
#include "platform/net/UrlError.h"
#include "platform/view/PixelCheck.h"
#include "platform/view/ViewRenderer.h"
#include "service/update/AppUpdateBLL.h"
#include "windows/ContentWindow.h"
#include "windows/NativeControllerClass.h"

#include <ctime>

namespace {

using namespace update_test;
using plat::Value;

// 66, 153 and 244 are 0x42, 0x99 and 0xF4, the colour that the rendering test looks for as
// 0xFF4299F4.
const plat::Color kBlue{66.0 / 255.0, 153.0 / 255.0, 244.0 / 255.0, 1};

// A reply in the service's form, its info lines parted by bars. The hash is short but must be
// there: a reply without one is no offer.
Value offer(const std::string& info, std::int64_t type = 1, const std::string& url = "https://h/files/setup.deb") {
    return Value{{"status", 1}, {"type", type}, {"data", Value{{"newurl", url}, {"hash", "ab"}, {"info", info}}}};
}

std::string text(const UpdateViewController& prompt) { return prompt.textField()->stringValue(); }

TEST(AppUpdateRequest, TheEditionIsTheVersionWithoutDotsTimesTen) {
    // The dots are dropped without padding the parts: 2.10.1 becomes 2101 and then 21010, which
    // has five digits and still ranks above 2450.
    for (const auto& [version, edition] :
         {std::pair{"2.2.4", 2240}, std::pair{"2.4.5", 2450}, std::pair{"2.10.1", 21010}}) {
        EXPECT_EQ(AppUpdateDAL::editionOf(version), edition) << version;
    }
}

// A reply that cannot be read returns false, and the handler hears of it only when isLast is set;
// before that the caller gets just the false. A readable reply returns true and runs the handler
// even when it holds no offer.
TEST(AppUpdateReply, TheHandlerAndTheModelFollowTheReply) {
    const plat::Error refused(plat::kUrlErrorDomain, plat::kUrlErrorCannotConnectToHost);
    // The prompt is 1 for an offer, 0 for none and 4 for a failure. A status given as the text "1"
    // counts like the number. A missing hash or missing data means no offer, not a failure, while
    // an array fails although it is valid JSON.
    const struct {
        const char* body;
        std::optional<plat::Error> error;
        bool isLast;
        bool accepted;
        bool completed;
        std::uint64_t prompt;
    } cases[] = {
        {R"({"status":1,"type":2,"data":{"newurl":"https://h/a/b.deb?x=1","hash":"AB","info":"A|B"}})",
         {},
         false,
         true,
         true,
         1},
        {R"({"status":"1","data":{"newurl":"u","hash":"h","info":"n"}})", {}, false, true, true, 1},
        {R"({"status":0,"data":{"newurl":"u","hash":"h","info":"n"}})", {}, false, true, true, 0},
        {R"({"status":1,"data":{"newurl":"u","info":"n"}})", {}, false, true, true, 0},  // no hash
        {R"({"status":1})", {}, false, true, true, 0},                                   // no data
        {"not json", {}, false, false, false, 0},
        {"not json", {}, true, false, true, 4},
        {"[1,2]", {}, true, false, true, 4},
        {"", refused, true, false, true, 4},
    };
    for (const auto& c : cases) {
        const std::string body = c.body;
        // New for each case, so it holds a value only if this case's handler ran.
        std::optional<UpdateViewModel> model;
        const bool accepted =
            AppUpdateDAL::handleReply(plat::Bytes(body.begin(), body.end()), c.error, c.isLast,
                                      [&](const Value& reply, const std::optional<plat::Error>& error) {
                                          model = AppUpdateBLL::modelOf(reply, error);
                                      });
        EXPECT_EQ(accepted, c.accepted) << body;
        ASSERT_EQ(model.has_value(), c.completed) << body;
        if (model) {
            EXPECT_EQ(promptTypeOf(*model), c.prompt) << body;
        }
    }
    // The first case once more, now for the fields that the table leaves out.
    std::optional<UpdateViewModel> full;
    const std::string body = cases[0].body;
    AppUpdateDAL::handleReply(
        plat::Bytes(body.begin(), body.end()), {}, false,
        [&](const Value& reply, const auto& error) { full = AppUpdateBLL::modelOf(reply, error); });
    ASSERT_TRUE(full);
    EXPECT_EQ(full->downloadURL, "https://h/a/b.deb?x=1");
    // The file name is the last part of the path without the query ?x=1, which the address above
    // keeps.
    EXPECT_EQ(full->fileName, "b.deb");
    EXPECT_EQ(full->verification, "AB");
    // The bars stay in the model; the prompt is what turns them into lines.
    EXPECT_EQ(full->info, "A|B");
    EXPECT_EQ(full->type, 2);
    EXPECT_FALSE(full->error);
}

class UpdatePrompt : public UpdateTest {};

TEST_F(UpdatePrompt, ThePageReachesTheCounterpartWhichShowsTheServersOffer) {
    server.reply(offer("新版本|更快|A"));
    // Made by name through the class registry, the way a page gets at it, not through the static
    // functions that the other tests call.
    const auto counterpart = plat::ClassRegistry<NativeControllerClass>::shared().create("UpdateViewController");
    ASSERT_TRUE(counterpart);
    const auto controller = counterpart->getController();
    ASSERT_TRUE(controller);
    bool shown = false;
    controller->showWithHandler([&] { shown = true; });
    // Already true before this test has run the loop: the window shows itself without waiting for
    // the server's answer.
    EXPECT_TRUE(shown);
    EXPECT_TRUE(controller->isWindowVisible());
    const auto prompt = std::dynamic_pointer_cast<UpdateViewController>(controller);
    // The text stays empty until the reply has arrived.
    ASSERT_TRUE(runUntil([&] { return !text(*prompt).empty(); }));
    EXPECT_EQ(prompt->type(), UpdateViewController::kOffered);
    // Each part ends with its own newline, the last one too: three parts, three newlines.
    EXPECT_EQ(text(*prompt), "新版本\n更快\nA\n");
    EXPECT_FALSE(prompt->leftButton()->isHidden());
    EXPECT_EQ(prompt->leftButton()->title(), "明天提醒我");
    EXPECT_EQ(prompt->rightButton()->title(), "立即更新");
    // The edition is the version in the form editionOf gives, as 2.4.5 gives 2450. Type 1 marks a
    // check that the user asked for; the automatic one sends 2.
    EXPECT_EQ(server.requests(), std::vector<std::string>{"/check?edition=2450&type=1"});

    // The prompt's window: borderless look, movable, key and main.
    const auto window = std::dynamic_pointer_cast<ContentWindow>(prompt->window());
    ASSERT_TRUE(window);
    // Compared for equality, so one more style bit would fail the test.
    EXPECT_EQ(window->styleMask(), unsigned{plat::kWindowStyleFullSizeContentView});
    EXPECT_TRUE(window->isMovableByWindowBackground());
    EXPECT_EQ(window->titleVisibility(), plat::TitleVisibility::Hidden);
    EXPECT_TRUE(window->canBecomeKeyWindow());
    EXPECT_TRUE(window->canBecomeMainWindow());
    EXPECT_EQ(window->titleButtonLayout(), TitleButtonLayout::kMarginFromTop);
}

TEST_F(UpdatePrompt, TheAutomaticCheckShowsOnlyAnOffer) {
    const struct {
        Value reply;
        int status;
        bool shown;
    } cases[] = {
        {offer("A|B"), 200, true},
        {Value{{"status", 1}}, 200, false},                                  // the latest version
        {Value{{"status", 0}, {"data", offer("A|B")["data"]}}, 200, false},  // notes, no offer
        {Value("oops"), 500, false},                                         // failed
    };
    for (const auto& c : cases) {
        server.reply(c.reply, c.status);
        // The server's list grows from case to case, so a new request shows only against the count
        // taken before.
        const std::size_t asked = server.requests().size();
        UpdateViewController::checkUpdateAutomatically();
        ASSERT_TRUE(runUntil([&] { return server.requests().size() > asked; }));
        EXPECT_EQ(server.requests().back(), "/check?edition=2450&type=2");
        if (c.shown) {
            // The request reaches the server before its answer is handled here, so the prompt is
            // awaited separately, and it may be null until then.
            ASSERT_TRUE(runUntil([&] { return registeredPrompt() && registeredPrompt()->isWindowVisible(); }));
            EXPECT_TRUE(runUntil([&] { return text(*registeredPrompt()) == "A\nB\n"; }));
            WindowManager::shared().releaseAll();
        } else {
            // Give a wrongly shown prompt every chance to appear.
            plat::RunLoop::main().runUntil([] { return false; }, 300ms);
            // Not merely hidden: without an offer no prompt may be registered at all.
            EXPECT_FALSE(registeredPrompt()) << c.status;
        }
    }
}

// One address refuses the connection and the other is plain http. A check made by hand shows both
// failures in the same words, where the automatic one stays silent.
TEST_F(UpdatePrompt, AManualCheckThatFailsOrIsNotHttpsShowsNetworkUnavailable) {
    for (const std::string& address : {"https://127.0.0.1:" + std::to_string(test::closedPort()) + "/check",
                                       std::string("http://127.0.0.1:1/check")}) {
        // Takes the place of the working address from SetUp; getController then starts its check
        // with this one.
        useCheckAddress(address);
        const auto prompt = UpdateViewController::getController();
        ASSERT_TRUE(prompt) << address;
        ASSERT_TRUE(runUntil([&] { return !text(*prompt).empty(); })) << address;
        EXPECT_EQ(prompt->type(), UpdateViewController::kFailed);
        EXPECT_EQ(text(*prompt), "\n当前网络不可用\n请检查您的网络设置，稍后再试\n");
        EXPECT_TRUE(prompt->leftButton()->isHidden());
        EXPECT_EQ(prompt->rightButton()->title(), "我知道了");
        WindowManager::shared().releaseAll();
    }
}

TEST_F(UpdatePrompt, EachTypeHasItsButtonsAndText) {
    const auto prompt = UpdateViewController::getControllerWithoutRequest();
    ASSERT_TRUE(prompt);
    EXPECT_TRUE(prompt->leftButton()->isHidden());  // until a type is shown

    // Status 1 without info is no offer, so the prompt says that the version is the latest.
    UpdateViewModel latest;
    latest.status = 1;
    prompt->setViewModel(latest);
    advance(0);
    EXPECT_EQ(prompt->type(), UpdateViewController::kLatest);
    EXPECT_EQ(text(*prompt),
              "Plimo音乐\n已是最新版本\n当前使用版本为MAC V" + ApplicationInfo::appVersionString() + "\n");
    EXPECT_TRUE(prompt->leftButton()->isHidden());
    EXPECT_EQ(prompt->rightButton()->attributedTitle().attributes().font, plat::Font::systemFont(16));
    EXPECT_EQ(prompt->rightButton()->layer()->backgroundColor(), kBlue);

    UpdateViewModel compulsory;
    compulsory.status = 1;
    // Type 2 is the compulsory update: it is still an offer, but the button for putting it off is
    // hidden.
    compulsory.type = 2;
    compulsory.info = "A|B|A";
    prompt->setViewModel(compulsory);
    advance(0);
    EXPECT_EQ(prompt->type(), UpdateViewController::kOffered);
    EXPECT_TRUE(prompt->leftButton()->isHidden());
    EXPECT_EQ(prompt->rightButton()->title(), "立即更新");
    EXPECT_EQ(prompt->rightButton()->attributedTitle().attributes().font, plat::Font::systemFont(15));
    EXPECT_EQ(prompt->rightButton()->attributedTitle().attributes().foreground, plat::Color::white());

    // A line that comes again takes the look of its first place.
    plat::AttributedString expected;
    // Appends to expected by reference, so clearing that string starts the next comparison afresh.
    // The newline belongs to the run and carries the same attributes as its line.
    const auto line = [&](const std::string& text, double size, std::optional<plat::Color> colour = {}) {
        plat::TextAttributes attributes;
        attributes.font = plat::Font::systemFont(size);
        attributes.foreground = colour;
        attributes.paragraph = plat::ParagraphStyle{.lineSpacing = 4};
        expected.append(text + "\n", attributes);
    };
    line("A", 15);
    line("B", 28);
    // Third in order, yet 15 points and not the grey 14 of the third place, because A already
    // stood in the first.
    line("A", 15);
    EXPECT_EQ(prompt->textField()->attributedStringValue(), expected);
    // Three different lines, so that each place shows its own look: 15 points, 28 points, then 14
    // in grey.
    prompt->setContent({"x", "y", "z"});
    expected = {};
    line("x", 15);
    line("y", 28);
    line("z", 14, plat::Color::grey(0.5, 1));
    EXPECT_EQ(prompt->textField()->attributedStringValue(), expected);
}

TEST_F(UpdatePrompt, TheOfferRendersTheBlueButtonAndTheGreyLine) {
    const auto prompt = UpdateViewController::getControllerWithoutRequest();
    UpdateViewModel model;
    model.status = 1;
    model.info = "A|B";
    prompt->setViewModel(model);
    advance(0);
    const plat::Image image = plat::renderView(*prompt->view(), 2);
    test::PixelCheck check(image, "update_prompt_offer");
    const plat::Rect right = prompt->rightButton()->frame();
    const double height = prompt->view()->bounds().height();
    // The image is drawn at two pixels to the point, so 30 pixels lie 15 points left of the
    // button's middle.
    const int x = static_cast<int>(right.midX() * 2) - 30;  // left of the title
    // Rows count from the top of the image but the view's points from the bottom, hence the height
    // minus midY, doubled.
    check.expect(x, static_cast<int>((height - right.midY()) * 2), 0xFF4299F4, 2);
    // The line 0.5 pt high at 49.5 pt from the bottom: one pixel row at 2×.
    const int lineRow = static_cast<int>((height - 50) * 2);
    // The line covers 49.5 to 50 points from the bottom, so its row begins at height minus 50,
    // doubled; half a point is one pixel there. The white rows two above and two below show that
    // it is no thicker.
    check.expect(20, lineRow, 0xFFEBEBEB, 2);
    check.expect(20, lineRow - 2, 0xFFFFFFFF, 2);
    check.expect(20, lineRow + 2, 0xFFFFFFFF, 2);
}

TEST_F(UpdatePrompt, RemindMeTomorrowSkipsTheRestOfThatDayOnly) {
    // Which day it is depends on the time zone; a fixed one gives the same dates on every machine.
    const test::ScopedEnv zone("TZ", "Asia/Shanghai");
    ::tzset();
    // Moves the manual clock to ten in the morning of the given local day, by the distance from
    // the present wall-clock time. Months count from 1 here and from 0 in tm, years from 1900:
    // 2027, 12 become 127 and 11. The -1 leaves daylight saving to mktime.
    const auto moveTo = [&](int year, int month, int day) {
        std::tm local{};
        local.tm_year = year - 1900;
        local.tm_mon = month - 1;
        local.tm_mday = day;
        local.tm_hour = 10;
        local.tm_isdst = -1;
        const auto target = std::chrono::system_clock::from_time_t(std::mktime(&local));
        clock.clock().advance(std::chrono::duration_cast<plat::Clock::Duration>(target - plat::wallClockNow()));
    };
    EXPECT_TRUE(UpdateViewController::shouldCheckUpdate());  // nothing remembered
    moveTo(2027, 12, 12);
    const auto prompt = UpdateViewController::getControllerWithoutRequest();
    UpdateViewModel model;
    model.status = 1;
    model.info = "A";
    prompt->setViewModel(model);
    advance(0);
    prompt->showWithHandler(nullptr);
    prompt->leftButton()->performClick();
    // The month times a hundred plus the day: 12 and 12 give 1212. The year is not kept, so the
    // same date in 2028 is skipped again, as the last check expects.
    EXPECT_EQ(plat::UserDefaults::standard().integerForKey(UpdateViewController::kRememberKey), 1212);
    EXPECT_FALSE(prompt->isWindowVisible());
    EXPECT_FALSE(UpdateViewController::shouldCheckUpdate());
    moveTo(2027, 12, 13);
    EXPECT_TRUE(UpdateViewController::shouldCheckUpdate());
    moveTo(2028, 12, 12);
    EXPECT_FALSE(UpdateViewController::shouldCheckUpdate());
}

TEST_F(UpdatePrompt, GotItAndLaterOnlyClose) {
    const auto prompt = UpdateViewController::getControllerWithoutRequest();
    // An empty model carries no offer, so the right button, which would start a download for an
    // offer, just closes the window.
    prompt->setViewModel({});
    advance(0);
    prompt->showWithHandler(nullptr);
    ASSERT_TRUE(prompt->isWindowVisible());
    prompt->rightButton()->performClick();
    EXPECT_FALSE(prompt->isWindowVisible());
    EXPECT_FALSE(registeredDownload());
    // SetUp removed the key and a missing key reads as 0, so closing has stored no day.
    EXPECT_EQ(plat::UserDefaults::standard().integerForKey(UpdateViewController::kRememberKey), 0);
}

}  // namespace

#include "support/FuzzSeeds.h"

// The offer seed is built with offer(), so a change to that helper or to the JSON writer can
// change what is expected of the seed. The others are written out by hand, among them numbers
// given as text, an array and an object cut off in the middle.
TEST(UpdateReplyFuzzSeeds, AreTheRepliesOfEveryKind) {
    test::expectCommittedFuzzSeeds(
        "UpdateReplyFuzz",
        std::map<std::string, std::string>{
            {"offer.json", plat::json::serialize(offer("新版本|更快|新版本", 2))},
            {"latest.json", R"({"status":0,"type":1})"},
            {"no-hash.json", R"({"status":1,"data":{"newurl":"https://h/a.deb","info":"x"}})"},
            {"text-numbers.json", R"({"status":"1","type":"2","data":{"newurl":"a","hash":"b","info":"c"}})"},
            {"array.json", "[1,2,3]"},
            {"broken.json", R"({"status":1,"data":{"newurl")"},
        });
}
