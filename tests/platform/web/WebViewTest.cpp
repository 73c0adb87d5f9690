/*
 * Covers the web view layer without a browser engine, using PageDouble in place of a real page.
 * The tests look at which presses a page lets through to the view behind it, which navigations are
 * allowed, how script messages and evaluations are answered, and how page messages convert to and
 * from JSON. Messages travel from postMessage to a named handler and come back through a reply
 * that may be used at once, later or not at all.
 */
#include "platform/value/Json.h"
#include "platform/web/PageDouble.h"
#include "platform/web/PageMessage.h"
#include "support/FuzzSeeds.h"

#include <gtest/gtest.h>

using plat::NavigationPolicy;
using plat::PageDouble;
using plat::Point;
using plat::Rect;
using plat::Value;

TEST(WebViewAreas, PressFallsThroughOnlyInTheTransparentAreaOutsideEveryChild) {
    const auto back = std::make_shared<plat::View>(Rect{0, 0, 400, 300});
    const auto web = std::make_shared<PageDouble>(Rect{0, 0, 400, 300}, plat::WebView::Kind::Newer);
    back->addSubview(web);

    struct Case {
        const char* what;
        Point point;
        bool reachesBack;
    };
    // Checked before any area is set: the web view then takes every press itself.
    const Case noAreas{"no transparent area", {50, 50}, false};
    EXPECT_EQ(back->hitTest(noAreas.point) == back, noAreas.reachesBack) << noAreas.what;

    web->setTransparentRect({0, 0, 200, 300});
    web->setVirtualChild("video", {20, 20, 50, 50});
    web->setVirtualChild("outside", {300, 20, 50, 50});
    // A press reaches the view behind only if it is inside the transparent rectangle and outside
    // every child. The child "video" spans 20 to 70 and its far edge does not count, so (70, 70)
    // falls through, while the rectangle's own near edge at (0, 0) does count.
    const Case cases[] = {
        {"transparent only", {150, 150}, true},
        {"transparent and child", {30, 30}, false},
        {"child outside the transparent area", {310, 30}, false},
        {"neither", {250, 150}, false},
        {"transparent edge is inside", {0, 0}, true},
        {"child's far edge is outside it", {70, 70}, true},
    };
    for (const auto& c : cases) EXPECT_EQ(back->hitTest(c.point) == back, c.reachesBack) << c.what;

    // Clears the children and the transparent rectangle together, so (150, 150), which fell
    // through before, now hits the web view.
    web->clearPageAreas();
    EXPECT_TRUE(web->virtualChildren().empty());
    EXPECT_EQ(back->hitTest({150, 150}), web);
}

TEST(WebViewPolicy, DefaultAllowsWebAndRegisteredSchemesOnly) {
    const auto web = std::make_shared<PageDouble>(Rect{}, plat::WebView::Kind::Newer);
    // The handler does nothing because the policy only needs the scheme to be registered; no load
    // takes place.
    web->setURLSchemeHandler("adzip", [](const std::string&, plat::SchemeAnswer) {});
    // Permits this single file URL. Another file URL, as in the cases below, is still cancelled.
    web->setAllowedFileUrl("file:///app/placeholder.html");
    struct Case {
        plat::NavigationAction action;
        NavigationPolicy expected;
    };
    // The last case is a plain https link like the first, and its final flag alone makes it
    // cancelled. The http case shows that a false second field does not forbid a load.
    const Case cases[] = {
        {{"https://example.test/a", true, plat::NavigationType::LinkActivated, false}, NavigationPolicy::Allow},
        {{"http://example.test/a", false, plat::NavigationType::Other, false}, NavigationPolicy::Allow},
        {{"adzip://index.html", true, plat::NavigationType::Other, false}, NavigationPolicy::Allow},
        {{"file:///app/placeholder.html", true, plat::NavigationType::Other, false}, NavigationPolicy::Allow},
        {{"file:///etc/passwd", true, plat::NavigationType::Other, false}, NavigationPolicy::Cancel},
        {{"javascript:alert(1)", true, plat::NavigationType::LinkActivated, false}, NavigationPolicy::Cancel},
        {{"ftp://example.test/", true, plat::NavigationType::Other, false}, NavigationPolicy::Cancel},
        {{"https://example.test/popup", true, plat::NavigationType::LinkActivated, true}, NavigationPolicy::Cancel},
    };
    for (const auto& c : cases) EXPECT_EQ(web->decidePolicy(c.action), c.expected) << c.action.url;

    // A delegate's decision replaces the default one: the first case, allowed above, must now be
    // cancelled.
    struct Blocking : plat::WebNavigationDelegate {
        NavigationPolicy decidePolicy(plat::WebView&, const plat::NavigationAction&) override {
            return NavigationPolicy::Cancel;
        }
    };
    const auto blocking = std::make_shared<Blocking>();
    web->setNavigationDelegate(blocking);
    EXPECT_EQ(web->decidePolicy(cases[0].action), NavigationPolicy::Cancel);
}

TEST(PageDoubleBridge, HandlerGetsTheMessageAndTheReplyResolvesOnce) {
    const auto web = plat::WebView::make(Rect{0, 0, 10, 10});
    // The factory returns the base type. The cast gives null for any other kind of web view, so
    // the test stops here instead of using a null page.
    const auto page = std::dynamic_pointer_cast<PageDouble>(web);
    ASSERT_TRUE(page) << "headless web views are page doubles";

    Value received;
    // Keeps the reply of command 2 beyond the handler call, so that the test can answer after
    // postMessage has returned.
    plat::ScriptReply later;
    page->addScriptMessageHandler("Supercall", [&](const Value& message, plat::ScriptReply reply) {
        received = message;
        if (message["cmd"].toInt() == 1) {
            reply(Value{{"status", 1}, {"msg", "ok"}});
            reply(Value{{"status", 2}});  // a second reply is ignored
        } else if (message["cmd"].toInt() == 2) {
            later = std::move(reply);
        }
        // Any other command is malformed: no reply, the page's callback stays uncalled.
    });

    // Command 1 replies inside the handler, so the result is already answered when postMessage
    // returns. Its status must be 1, since the second reply carries 2 and may not overwrite the
    // first.
    const auto now = page->postMessage("Supercall", R"({"cmd":1,"subCmd":2,"params":{"x":[1,2.5]}})");
    ASSERT_TRUE(now);
    EXPECT_EQ(received["params"]["x"][1].toDouble(), 2.5);
    ASSERT_TRUE(now->answered);
    EXPECT_EQ(now->value["status"].toInt(), 1);
    EXPECT_EQ(now->value["msg"].toString(), "ok");

    // The returned result is filled in later: the same object turns from unanswered to answered
    // once the stored reply is called.
    const auto deferred = page->postMessage("Supercall", R"({"cmd":2,"subCmd":0})");
    EXPECT_FALSE(deferred->answered);
    later(Value("done"));
    EXPECT_TRUE(deferred->answered);
    EXPECT_EQ(deferred->value.toString(), "done");

    // Without "cmd" neither branch is taken. The message was delivered, so there is a result, but
    // it stays unanswered.
    const auto silent = page->postMessage("Supercall", R"({"subCmd":0})");
    ASSERT_TRUE(silent);
    EXPECT_FALSE(silent->answered);

    // No result at all means that no handler was reached: the text is not JSON, the name is
    // unknown, or the handler has been removed.
    EXPECT_FALSE(page->postMessage("Supercall", "{not json"));
    EXPECT_FALSE(page->postMessage("Unknown", "{}"));
    page->removeScriptMessageHandler("Supercall");
    EXPECT_FALSE(page->postMessage("Supercall", "{}"));
}

TEST(PageDoubleBridge, RecordsLoadsScriptsAndAnswersEvaluationsOnce) {
    PageDouble page({}, plat::WebView::Kind::Legacy);
    page.loadRequest({"adzip://index.html", true});
    page.addUserScript("window.ready = 1;");
    std::vector<std::string> results;
    // Evaluations are only recorded. Their callbacks run when the test answers them by index,
    // counted from 0 in the order of the calls.
    page.evaluateJavaScript("f()", [&](const std::variant<Value, plat::Error>& r) {
        results.push_back(std::holds_alternative<Value>(r) ? std::get<Value>(r).toString() : "error");
    });
    page.evaluateJavaScript("g()", [&](const std::variant<Value, plat::Error>& r) {
        results.push_back(std::holds_alternative<plat::Error>(r) ? std::get<plat::Error>(r).domain() : "value");
    });
    ASSERT_EQ(page.loads().size(), 1u);
    EXPECT_TRUE(page.loads()[0].noCache);
    EXPECT_EQ(page.userScripts(), std::vector<std::string>{"window.ready = 1;"});
    EXPECT_EQ(page.evaluations()[1].script, "g()");

    // Answered in reverse order on purpose, so the results must follow the answers and not the
    // requests.
    EXPECT_TRUE(page.answerEvaluation(1, plat::Error("ScriptError", 1)));
    EXPECT_TRUE(page.answerEvaluation(0, Value("r")));
    // An evaluation takes one answer, so this one is refused and adds no result. Index 2 below was
    // never requested.
    EXPECT_FALSE(page.answerEvaluation(0, Value("again")));
    EXPECT_FALSE(page.answerEvaluation(2, Value()));
    EXPECT_EQ(results, (std::vector<std::string>{"ScriptError", "r"}));
}

TEST(PageMessage, ConversionKeepsJsonKindsAndMapsTheRest) {
    EXPECT_TRUE(plat::pageMessageFromJson("").value().isNull()) << "undefined posts null";
    EXPECT_FALSE(plat::pageMessageFromJson("[1,"));
    const auto message = plat::pageMessageFromJson(R"({"b":true,"n":null,"i":3,"r":0.5,"s":"é"})").value();
    // The round trip keeps the order of the keys, writes 3 without a fraction and leaves the
    // accented letter unescaped.
    EXPECT_EQ(plat::pageReplyToJson(message), R"({"b":true,"n":null,"i":3,"r":0.5,"s":"é"})");
    EXPECT_EQ(plat::pageReplyToJson(Value()), "null");
    // JSON has no type for bytes, so they leave as a base64 string: the two bytes of "hi" become
    // aGk=.
    EXPECT_EQ(plat::pageReplyToJson(Value(plat::Bytes{'h', 'i'})), R"("aGk=")");
}

TEST(PageMessage, OversizedOrDeepMessagesAreDropped) {
    // Builds arrays inside each other: three levels give [[[]]].
    const auto nested = [](std::size_t levels) { return std::string(levels, '[') + std::string(levels, ']'); };
    EXPECT_TRUE(plat::pageMessageFromJson(nested(plat::kMaxPageMessageNesting)));
    EXPECT_FALSE(plat::pageMessageFromJson(nested(plat::kMaxPageMessageNesting + 1)));
    // The object counts as a level too, so an array at the limit is one too deep inside it.
    EXPECT_FALSE(plat::pageMessageFromJson("{\"a\":" + nested(plat::kMaxPageMessageNesting) + "}"));

    // A text of exactly the limit still goes through.
    const std::string filler = "\"" + std::string(plat::kMaxPageMessageBytes - 2, 'x') + "\"";
    EXPECT_TRUE(plat::pageMessageFromJson(filler));
    EXPECT_FALSE(plat::pageMessageFromJson(filler + " "));
}

TEST(PageMessage, FuzzSeedsAreTheMessagesPagesSend) {
    test::expectCommittedFuzzSeeds(
        "PageMessageFuzz",
        std::map<std::string, std::string>{
            {"supercall", R"({"cmd":11,"subCmd":2,"params":{"registers":["a","b"]}})"},
            {"nested", R"({"cmd":3,"subCmd":1,"params":{"list":[{"id":1,"rate":0.5},null,true,"\u00e9"]}})"},
            {"scalar", "42"},
            {"undefined", ""},
            {"unicode", R"({"msg":"歌词 \ud83c\udfb5"})"},
        });
}
