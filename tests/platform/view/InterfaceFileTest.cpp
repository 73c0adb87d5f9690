/*
 * Checks the text format that describes view trees, first as parsed text and then as files loaded
 * into live views. Parsing gives a flat list in file order, where an item's depth tells its
 * nesting; loading looks up each class name in a shared registry, builds the tree, wakes the views
 * and returns the top-level ones. The loading tests redirect the global resource folder to a
 * temporary one, so they need the fixture's set-up and tear-down.
 */
#include "platform/files/Bundle.h"
#include "platform/view/InterfaceBuilder.h"
#include "platform/view/InterfaceFile.h"
#include "platform/view/View.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

using plat::InterfaceItem;
using plat::Rect;

// Two spaces make one level, and an item may drop back any number of levels: Label returns from
// depth 2 to 1. Blank lines, comments, a carriage return and trailing spaces must all leave no
// trace in the items, and 1e1 reads as 10.
TEST(InterfaceFiles, ReadViewsWithTheirFramesAndNesting) {
    const auto items = plat::parseInterfaceFile(
        "# a comment\r\n"
        "Panel 0 0 120 40\n"
        "\n"
        "  Icon 8.5 -2 24 24\n"
        "    Badge 1e1 0 4 4\n"
        "  Label 40 8 70 16   \n"
        "   # an indented comment\n"
        "Other_2 0 0 0 0");
    ASSERT_TRUE(items);
    const std::vector<std::tuple<std::string, Rect, int>> expected = {{"Panel", {0, 0, 120, 40}, 0},
                                                                      {"Icon", {8.5, -2, 24, 24}, 1},
                                                                      {"Badge", {10, 0, 4, 4}, 2},
                                                                      {"Label", {40, 8, 70, 16}, 1},
                                                                      {"Other_2", {0, 0, 0, 0}, 0}};
    ASSERT_EQ(items->size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const auto& [name, frame, depth] = expected[i];
        EXPECT_EQ((*items)[i].className, name) << i;
        EXPECT_EQ((*items)[i].frame, frame) << i;
        EXPECT_EQ((*items)[i].depth, depth) << i;
    }
    // Empty text is a valid file without items, not a parse failure.
    EXPECT_EQ(plat::parseInterfaceFile("")->size(), 0u);
}

// A tab does not separate fields: the last case splits at spaces into five fields, as a valid line
// does, so it passes the count and fails on the class name "View\t0".
TEST(InterfaceFiles, RefuseTextThatBreaksTheFormatWithTheLine) {
    const std::pair<const char*, const char*> cases[] = {
        {"  View 0 0 1 1", "line 1: indentation"},                  // first line indented
        {"View 0 0 1 1\n    View 0 0 1 1", "line 2: indentation"},  // two levels at once
        {"View 0 0 1 1\n   View 0 0 1 1", "line 2: indentation"},   // odd indentation
        {"View 0 0 1 1\n\tView 0 0 1 1", "line 2: tab"},
        {"View 0 0 1", "line 1: expected"},
        {"View 0 0 1 1 1", "line 1: expected"},
        {"View 0 0 x 1", "line 1: not a number: x"},
        {"View 0 0 1 1e999", "line 1: not a number"},
        {"View 0 0 nan 1", "line 1: not a number"},
        {"View 0 0 -1 1", "line 1: negative"},
        {"Vi-ew 0 0 1 1", "line 1: class name"},
        {"View\t0 0 1 1 1", "line 1: class name"},
    };
    for (const auto& [text, reason] : cases) {
        std::string error;
        EXPECT_FALSE(plat::parseInterfaceFile(text, &error)) << text;
        // Finding the reason at position 0 means the message starts with it, so the wording after
        // the prefix stays free.
        EXPECT_EQ(error.rfind(reason, 0), 0u) << text << " gave " << error;
    }
}

/// Writes down when it was woken.
class WakingView : public plat::View {
public:
    using View::View;
    // Static, because the loader creates the views and the test has no instance to ask beforehand.
    // The raw pointers keep nothing alive, so the list is cleared before each test.
    static inline std::vector<const WakingView*> woken;
    void awakeFromNib() override { woken.push_back(this); }
};

class InterfaceFileLoading : public ::testing::Test {
protected:
    void SetUp() override {
        plat::setResourceFolder(folder.path());
        plat::ClassRegistry<plat::View>::shared().registerClass<WakingView>("WakingView");
        WakingView::woken.clear();
    }
    void TearDown() override {
        plat::ClassRegistry<plat::View>::shared().unregisterClass("WakingView");
        plat::setResourceFolder(original);
    }
    // The temporary stream is closed at the end of the statement, so the text is in the file
    // before a loader opens it.
    void write(const std::string& name, const std::string& text) const { std::ofstream(folder / name) << text; }

    // Read while the fixture is constructed, before SetUp redirects the folder, so that TearDown
    // can put the old one back.
    const std::filesystem::path original = plat::resourceFolder();
    test::TempDir folder;
};

TEST_F(InterfaceFileLoading, MakesRegisteredClassesWakesThemAllAndAnswersTheTopLevel) {
    write("Hint.view", "WakingView 0 0 100 40\n  WakingView 5 5 10 10\nWakingView 1 2 3 4\n");
    const auto objects = plat::loadInterface("Hint");
    ASSERT_EQ(objects.size(), 2u);
    const auto first = std::dynamic_pointer_cast<WakingView>(objects[0]);
    const auto second = std::dynamic_pointer_cast<WakingView>(objects[1]);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->frame(), (Rect{0, 0, 100, 40}));
    EXPECT_EQ(second->frame(), (Rect{1, 2, 3, 4}));
    ASSERT_EQ(first->subviews().size(), 1u);
    const auto* inner = first->subviews()[0].get();
    EXPECT_EQ(inner->frame(), (Rect{5, 5, 10, 10}));
    // Waking follows file order: a parent, then its child, then the next top-level view.
    EXPECT_EQ(WakingView::woken,
              (std::vector<const WakingView*>{first.get(), static_cast<const WakingView*>(inner), second.get()}));
}

TEST_F(InterfaceFileLoading, AnswersNothingForMissingBrokenOrUnknownClassFiles) {
    write("Broken.view", "WakingView 0 0 1\n");
    // The first line alone would load. One unknown class rejects the whole file, and the view of
    // the valid line must not be woken.
    write("Unknown.view", "WakingView 0 0 1 1\nNoSuchClass 0 0 1 1\n");
    for (const char* name : {"Missing", "Broken", "Unknown"}) {
        EXPECT_TRUE(plat::loadInterface(name).empty()) << name;
    }
    EXPECT_TRUE(WakingView::woken.empty());
}

}  // namespace
