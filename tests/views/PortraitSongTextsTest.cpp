// The portrait page's title texts on labels of their own; the page's own
// texts from the hub are in PortraitViewControllerTest.

#include "PortraitPageFixture.h"

#include "player/playback/PlayingInfo.h"
#include "views/portrait/PortraitSongTexts.h"
#include "views/portrait/PortraitTitleLabel.h"
#include "views/portrait/SingerTextField.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

namespace {

using plat::Value;

/// The texts of a current song of the test's own.
class PortraitSongTextsTest : public test::PortraitPageTest {
protected:
    // The record is shared with the texts object, so the three fields change together under its
    // lock and are never seen half set.
    void setSong(const std::string& name, const std::string& album, plat::Array singers) {
        const std::lock_guard lock(*playing);
        playing->songName = name;
        playing->albumName = album;
        playing->singers = std::move(singers);
    }
    void load() {
        // The callback only notes which label asked for a list, so a test can tell that path from
        // a call to the player shell.
        texts.load({song, singer, album}, [this](PortraitTitleLabel& sender) { asked.push_back(&sender); });
    }

    const std::shared_ptr<PortraitTitleLabel> song = PortraitTitleLabel::create({0, 0, 300, 30});
    const std::shared_ptr<SingerTextField> singer = SingerTextField::create({0, 30, 150, 24});
    const std::shared_ptr<PortraitTitleLabel> album = PortraitTitleLabel::create({150, 30, 150, 24});
    std::vector<PortraitTitleLabel*> asked;
    // Must stay declared before texts: members are initialised in order, and texts takes this
    // pointer. A record of its own keeps the test off the shared one.
    const std::shared_ptr<PlayingInfo> playing = std::make_shared<PlayingInfo>();
    PortraitSongTexts texts{playing};
};

TEST_F(PortraitSongTextsTest, ShowsTheCurrentSongAndStandInsForWhatIsMissing) {
    setSong("Title", "Album", {Value{{"author_name", "A"}}, Value("B")});
    load();
    EXPECT_EQ(song->stringValue(), "Title");
    EXPECT_EQ(song->font().pointSize(), 20);
    EXPECT_EQ(singer->stringValue(), "歌手 : A B");
    EXPECT_EQ(album->stringValue(), "专辑 : Album");
    EXPECT_EQ(album->lineBreakMode(), plat::LineBreakMode::truncateTail);

    // A value that is not a list counts as no singers. In the third row the nameless first record
    // adds nothing, then B adds a space and its name, hence two spaces after the colon.
    const struct {
        Value singers;
        std::string shown;
    } cases[] = {
        {Value(plat::Array{}), "歌手 : 未知歌手"},
        {Value("A"), "歌手 : 未知歌手"},
        // Only the list's first record goes in without a space before it, named or not.
        {Value(plat::Array{Value{{"id", 1}}, Value("B")}), "歌手 :  B"},
        {Value(plat::Array{Value("A"), Value{{"author_name", "C"}}}), "歌手 : A C"},
    };
    for (const auto& c : cases) {
        texts.setSingers(c.singers);
        EXPECT_EQ(singer->stringValue(), c.shown) << c.singers.description();
    }
    texts.setSongName(Value(""));
    EXPECT_EQ(song->stringValue(), "Plimo音乐");
    texts.setSongName(Value("as the page sent it"));
    EXPECT_EQ(song->stringValue(), "Title") << "the current song's fitted name";

    texts.clear();
    EXPECT_EQ(song->stringValue(), "Plimo音乐");
    EXPECT_EQ(singer->stringValue(), "歌手 : 未知歌手");
    EXPECT_EQ(album->stringValue(), "专辑 : 未知专辑");
}

TEST_F(PortraitSongTextsTest, TheAlbumAndSingerLinesOpenTheirPagesOrTheList) {
    setSong("Title", "", {});
    load();
    album->clickedBlock(*album);
    singer->clickedBlock(*singer);
    EXPECT_TRUE(shell->calls.empty()) << "no album, no singers: nothing to open";

    // There is no second load, so the blocks must read the record at the click and not keep what
    // was current when they were set.
    setSong("Title", "Album", {Value{{"author_name", "A"}, {"id", 1}}});
    album->clickedBlock(*album);
    singer->clickedBlock(*singer);
    EXPECT_EQ(shell->calls, (std::vector<std::string>{"notifyToDo 5", "notifyToDo 4"}));
    EXPECT_TRUE(asked.empty());

    shell->calls.clear();
    // With two singers there is no single page to open, so the label is handed to the callback and
    // the shell hears nothing.
    setSong("Title", "Album", {Value("A"), Value("B")});
    singer->clickedBlock(*singer);
    EXPECT_TRUE(shell->calls.empty());
    EXPECT_EQ(asked, (std::vector<PortraitTitleLabel*>{singer.get()})) << "several singers: their list";
}

}  // namespace
