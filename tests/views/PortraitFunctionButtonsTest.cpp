// The portrait page's function buttons on buttons of their own; the page
// wiring them to the hub is in PortraitLyricTest and PortraitViewControllerTest.

#include "PortraitPageFixture.h"

#include "foundation/controls/BadgeView.h"
#include "foundation/controls/PolymButton.h"
#include "foundation/controls/PolymCheckBox.h"
#include "platform/graphics/Image.h"
#include "views/portrait/PortraitFunctionButtons.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// GoogleTest builds a fresh fixture for each test, so a click guard started in one test cannot
// leave a button disabled in the next.
class PortraitFunctionButtonsTest : public test::PortraitPageTest {
protected:
    // The five views are matched by position. Download, share and comment have the same type, so
    // swapping two of them would still compile and wire the wrong button.
    void load(bool enabled) { buttons.load({like, download, share, comment, badge}, enabled); }
    // In the order download, share, comment; like is left out.
    std::vector<bool> enabled() const { return {download->isEnabled(), share->isEnabled(), comment->isEnabled()}; }

    const std::shared_ptr<PolymCheckBox> like = PolymCheckBox::create({0, 0, 30, 30});
    const std::shared_ptr<PolymButton> download = PolymButton::create({40, 0, 30, 30});
    const std::shared_ptr<PolymButton> share = PolymButton::create({80, 0, 30, 30});
    const std::shared_ptr<PolymButton> comment = PolymButton::create({120, 0, 30, 30});
    const std::shared_ptr<BadgeView> badge = std::make_shared<BadgeView>(plat::Rect{140, 0, 20, 12});
    PortraitFunctionButtons buttons;
};

TEST(PortraitCommentBadge, CountsAreShortenedAsTheBadgeShowsThem) {
    // The cases sit on both sides of each limit: exact up to 999, 999+ up to 9999, then whole
    // ten-thousands with the rest dropped (25999 / 10000 gives 2w), and 99w+ from 1000000. Zero
    // gives an empty text, and -1 is shown as 999+.
    const std::pair<std::int64_t, const char*> cases[] = {
        {0, ""},       {1, "1"},      {999, "999"},    {1000, "999+"},    {9999, "999+"},
        {10000, "1w"}, {25999, "2w"}, {999999, "99w"}, {1000000, "99w+"}, {-1, "999+"},
    };
    for (const auto& [count, text] : cases) {
        EXPECT_EQ(PortraitFunctionButtons::commentBadgeText(count), text) << count;
    }
}

TEST_F(PortraitFunctionButtonsTest, TheSongDecidesWhetherTheyWorkAndCommentsChangeThePictureAndBadge) {
    load(false);
    EXPECT_FALSE(buttons.enabled());
    EXPECT_EQ(enabled(), (std::vector<bool>{false, false, false}));
    EXPECT_TRUE(buttons.playViewHandler()) << "like and download follow the song through the handler";
    EXPECT_EQ(buttons.commentImageName(), "comment");
    EXPECT_EQ(comment->image(), plat::Image::named("comment"));

    buttons.setEnabled(true);
    EXPECT_EQ(enabled(), (std::vector<bool>{true, true, true}));
    // 12345 / 10000 is 1 with the rest dropped, hence 1w below. Going back to 0 has to restore the
    // plain picture and empty the badge.
    buttons.updateCommentCount(12345);
    EXPECT_EQ(buttons.commentImageName(), "comments");
    EXPECT_EQ(comment->normalImage, plat::Image::named("comments"));
    EXPECT_EQ(badge->badgeValue(), "1w");
    buttons.updateCommentCount(0);
    EXPECT_EQ(buttons.commentImageName(), "comment");
    EXPECT_EQ(badge->badgeValue(), "");
}

TEST_F(PortraitFunctionButtonsTest, DownloadAndShareAskThePageOnceWithinTwoSeconds) {
    load(true);
    buttons.downloadClick();
    EXPECT_FALSE(download->isEnabled());
    buttons.shareClick();
    buttons.commentClick();
    EXPECT_EQ(shell->calls, (std::vector<std::string>{"notifyToDo 3", "notifyToDo 1", "notifyToDo 2"}));
    // 1.9 s and then 2.1 s after the click fall on either side of the two-second guard.
    advance(1.9);
    EXPECT_FALSE(download->isEnabled());
    advance(0.2);
    EXPECT_TRUE(download->isEnabled());
    EXPECT_TRUE(share->isEnabled());
}

}  // namespace
